/*
 * Fixes the binary interface through which records are read and written field by field. By these
 * signatures a create call gives an opaque AdkData handle, record calls take that handle, get and
 * set calls move one field at a time, and the delete call takes the handle back. Values come out
 * through pointer arguments, because the return value is in most cases taken up by the error
 * record. The enums below turn names into the numbers the library expects, so the position of each
 * name is part of the contract.
 */
#pragma once

// The contract between the connector and the accounting program's integration library: the error
// record, the C signatures of the library's exports, and the table and sort-order ids the library
// takes. Plain C++ without Qt, so that any library of this contract (ours in the tests included)
// can be built against it.
//
// The library exports each function under its plain name (AdkOpen); the connector's messages keep
// the decorated names the program has always shown ("_AdkOpen@8"). Texts cross as Windows-1252.
// Dates cross as numbers the library defines; date texts as "yyyy-MM-dd", date-time texts as
// "yyyy-MM-dd hh:mm:ss.zzz", so that the library need not know the user's regional settings.

#include <cstdint>

extern "C" {

// What most library functions return: lRc 0 is success.
struct AdkErrorRec {
    // The record is returned by value across the library boundary, so its five 32-bit fields, 20
    // bytes in all, must keep their order and width. A field added or widened on one side only
    // would make the other side read wrong numbers without any compile error.
    std::int32_t lRc;
    std::int32_t lDbTable;     // non-zero when the error concerns a table
    std::int32_t lField;       // non-zero when it concerns a field
    std::int32_t lFunction;
    std::int32_t lProgramPart;
};

using AdkData = void*;
using AdkWarningProc = void (*)(AdkErrorRec* warning);

using TAdkOpen = AdkErrorRec (*)(const char* systemPath, const char* companyPath);
using TAdkClose = std::int32_t (*)();
using TAdkCreateData = AdkData (*)(std::int32_t table);
using TAdkCreateDataRow = AdkData (*)(std::int32_t rowTable, std::int32_t rows);
using TAdkGetDataRow = AdkData (*)(AdkData rows, std::int32_t index);
using TAdkDeleteStruct = AdkErrorRec (*)(AdkData data);
using TAdkLongToDate = AdkErrorRec (*)(std::int32_t date, char* buffer, std::int32_t size);
using TAdkDateToLong = AdkErrorRec (*)(const char* text, std::int32_t* date);
using TAdkGetStr = AdkErrorRec (*)(AdkData data, std::int32_t field, char* buffer, std::int32_t size);
using TAdkGetBool = AdkErrorRec (*)(AdkData data, std::int32_t field, std::int32_t* value);
using TAdkGetData = AdkErrorRec (*)(AdkData data, std::int32_t field, std::int32_t row, AdkData* rowData);
using TAdkGetDouble = AdkErrorRec (*)(AdkData data, std::int32_t field, double* value);
using TAdkGetDate = AdkErrorRec (*)(AdkData data, std::int32_t field, std::int32_t* value);
using TAdkSetStr = AdkErrorRec (*)(AdkData data, std::int32_t field, const char* text);
using TAdkSetBool = AdkErrorRec (*)(AdkData data, std::int32_t field, std::int32_t value);
using TAdkSetData = AdkErrorRec (*)(AdkData data, std::int32_t field, AdkData rows);
using TAdkSetDouble = AdkErrorRec (*)(AdkData data, std::int32_t field, double value);
using TAdkSetDate = AdkErrorRec (*)(AdkData data, std::int32_t field, std::int32_t value);
using TAdkGetType = AdkErrorRec (*)(AdkData data, std::int32_t field, std::int32_t* type);
using TAdkGetLength = AdkErrorRec (*)(AdkData data, std::int32_t field, std::int32_t* length);
using TAdkGetDecimals = AdkErrorRec (*)(AdkData data, std::int32_t field, std::int32_t* decimals);
using TAdkIsReadWrite = std::int32_t (*)(AdkData data, std::int32_t field);
using TAdkRecordCall = AdkErrorRec (*)(AdkData data);   // add, update, first, last, delete, find, next
using TAdkDeleteRow = AdkErrorRec (*)(AdkData data, std::int32_t row);
using TAdkGetErrorText = void (*)(const AdkErrorRec* error, std::int32_t kind, char* buffer, std::int32_t size);
using TAdkSetSortOrder = AdkErrorRec (*)(AdkData data, std::int32_t sortOrder);
using TAdkGetFieldName = AdkErrorRec (*)(std::int32_t table, std::int32_t field, char* buffer, std::int32_t size);
using TAdkSetWarningFunction = void (*)(AdkWarningProc handler);
using TAdkGetVariant = AdkErrorRec (*)(std::int32_t* edition, std::int32_t* number, char* buffer, std::int32_t size,
                                       const char* apiPath);
using TAdkNextEx = AdkErrorRec (*)(AdkData data, std::int32_t flag);
using TAdkGetCompanyName = AdkErrorRec (*)(const char* companyPath, std::int32_t flag, const char* systemPath, char* buffer,
                                           std::int32_t size, std::int32_t* out1, std::int32_t* out2, std::int32_t* out3);
using TAdkGetProgramDatabaseVersion = AdkErrorRec (*)(std::int32_t* version);
using TAdkGetBookingYearId = AdkErrorRec (*)(std::int32_t date, char* buffer, std::int32_t size);
using TAdkGetCompanySetting = AdkErrorRec (*)(const char* name, std::int32_t* value);
using TAdkGetTimestampField = AdkErrorRec (*)(AdkData data, std::int32_t* field);
using TAdkDateTimeToLong = AdkErrorRec (*)(const char* text, std::int32_t* value);
using TAdkLongToDateTime = AdkErrorRec (*)(std::int32_t value, char* buffer, std::int32_t size);
using TAdkGetVersion = void (*)(std::int32_t* major, std::int32_t* minor);
// Stands for the file version the library carries: 0 when the four numbers were filled.
using TAdkFileVersion = std::int32_t (*)(std::int32_t* major, std::int32_t* minor, std::int32_t* release, std::int32_t* build);

} // extern "C"

namespace norvika::erp::visma {

// The library's field types.
enum TAdkFieldType : int { adkUnused = 0, adkBool = 1, adkString = 2, adkInteger = 3, adkFloat = 4, adkDate = 5, adkData = 6 };

// The ordinal is the id the library takes. tDefault is no table: it stands for the open one.
enum TTables : int {
    // Only the first name has an explicit value and the others count up from it: tArticle is 1 and
    // tInvoiceRow 7. A name put in, removed or moved shifts those after it, and the library would
    // then open other tables. Zero is a real table here, so a zeroed TTables value means tCustomer
    // and not "none".
    tCustomer = 0, tArticle, tOrderHead, tOrderRow, tOfferHead, tOfferRow, tInvoiceHead, tInvoiceRow,
    // Goes from 8 to 13. The projects, accounts and suppliers that TErpAdmin imports are tProjekt
    // 10, tAccount 11 and tSupplier 12.
    tSupplierInvoiceHead, tSupplierInvoiceRow, tProjekt, tAccount, tSupplier, tCodeOfTermsOfDelivery,
    tCodeOfWayOfDelivery, tCodeOfTermsOfPayment, tCodeOfLanguage, tCodeOfCurrency, tCodeOfCustomerCategory,
    // The odd spelling of tDicsountAgreemnt has no effect on the library, which gets only the
    // number, 21.
    tCodeOfDistrict, tCodeOfSeller, tDicsountAgreemnt, tCodeOfArticleGroup, tCodeOfArticleAccount,
    // tProfitCentre is 25. TErpAdmin reads it, like tAccount, one booking year at a time, with the
    // binding's BookingYearCode set before the table is opened.
    tCodeOfUnit, tProfitCentre, tCodeOfPriceList, tPrm, tInventory, tManualDeliveryIn, tMANUAL_DELIVERY_OUT,
    tDISPATCHER, tBOOKING_HEAD, tBOOKING_ROW, tCODE_OF_CUSTOMER_DISCOUNT_ROW, tCODE_OF_ARTICLE_PARCEL,
    // The ten free categories are consecutive, from 40 for tFREE_CATEGORY_1 to 49 for
    // tFREE_CATEGORY_10, so category n has the id 39 + n.
    tCODE_OF_ARTICLE_NAME, tPRICE, tARTICLE_PURCHASE_PRICE, tCODE_OF_WAY_OF_PAYMENT, tFREE_CATEGORY_1,
    tFREE_CATEGORY_2, tFREE_CATEGORY_3, tFREE_CATEGORY_4, tFREE_CATEGORY_5, tFREE_CATEGORY_6,
    tFREE_CATEGORY_7, tFREE_CATEGORY_8, tFREE_CATEGORY_9, tFREE_CATEGORY_10, tMEMBER, tDelivery_Note_Head,
    tDelivery_Note_Row, tPACKAGE_HEAD, tPACKAGE_ROW, tIMP_PACKAGE_HEAD, tIMP_PACKAGE_ROW, tDELIVERY_ADDRESS,
    // tPRM2 is 58 and a different table from tPrm, which is 27. The supplier import takes its
    // default account from the first record of tPRM2.
    tPRM2, tCODE_OF_YOUR_REF_CUSTOMER, tCODE_OF_YOUR_REF_SUPPLIER, tCODE_OF_COUNTRY_CODE, tCUSTOMERPAYMENT,
    // tCODE_OF_BOOKINGYEAR, 67, is the table TErpAdmin::ImportYear reads; the year codes that the
    // account and result unit imports need are looked up among stored years.
    tCODE_OF_ADJUSTMENT_CODE, tSUPPLIERPAYMENT, tVERIFICATION_HEAD, tVERIFICATION_ROW, tCODE_OF_BOOKINGYEAR,
    tCODE_OF_DISCOUNT_CODE, tCONTACT, tCODE_OF_CONTACT_TITLES, tCODE_OF_CONTACT_GROUPS,
    tCODE_OF_CONTACT_GROUP_CONTACTS, tTAX_REDUCTION, tAGREEMENT_HEAD, tAGREEMENT_ROW, tTAX_REDUCTION_ORDER,
    // tVERIFICATION_SERIES is 78, and TErpAdmin walks it without setting a sort order. tDefault
    // comes out as 81 because it follows the last real table, so a table added at the end must go
    // before it, and tDefault then gets a new number. Compare with the name, not with 81.
    tTAX_REDUCTION_AVTAL, tVERIFICATION_SERIES, rBOOKKEEPINGHIST, tPERIODIC_ADJUSTMENT, tDefault,
};

// Numbered on its own, with no fixed relation to the table ids: payment terms are table 15 but
// sort order 30. Since both enums convert to int without a cast, a table id passed where an int
// sort order is wanted would compile, so watch which of the two a call takes. As in TTables, the
// positions are the ids and must not be rearranged.
enum TSortOrder : int {
    // Zero is again a real value, soCustomerNr. An order that has not been chosen must therefore
    // be set to soNotSet explicitly; a zeroed variable does not say so.
    soCustomerNr = 0, soCustomerName, soSupplierNr, soSupplierName, soCustomerShortName, soCustomerPostCode,
    soCustomerSortOrder, soOfferNr, soOfferDate, soOrderNr, soOrderDate, soDeliveryDate, soInvoiceNr,
    soInvoiceDate, soSupplierInvoiceNr, soSupplierInvoiceExpireDate, soArticleNr, soArticleName,
    // soAccountNr is 21 and soProjectCode 23, the orders in which TErpAdmin walks accounts and
    // projects.
    soArticleShortName, soArticleSortOrder, soArticleGroup, soAccountNr, soAccountText, soProjectCode,
    soProjectName, soSupplierShortName, soSupplierSortOrder, soSupplierTelephone, soCodeOfTermsOfDelivery,
    // soCodeOfTermsOfPayment is 30 and soCodeOfCurrency 33, used with the tables
    // tCodeOfTermsOfPayment, 15, and tCodeOfCurrency, 17.
    soCodeOfWayOfDelivery, soCodeOfTermsOfPayment, soCodeOfLanguage, soCodeOfLanguageText, soCodeOfCurrency,
    soCodeOfCustomerCategory, soCodeOfDistrict, soCodeOfSeller, soDiscountAgreementNr,
    soDiscountAgreementText, soCodeOfArticleGroup, soCodeOfArticleAccount, soCodeOfUnit,
    // soCodeOfProfitCentre, 42, goes with tProfitCentre, 25, in the import of result units.
    soCodeOfProfitCentre, soCodeOfPriceList, soOfferNotOrderCustomerNr, soOfferNotPrintedOfferNr,
    soOfferNotPrintedDate, soOfferNotPrintedCustomerNr, soOfferNotPrintedCustomerName,
    soOrderNoInvoiceCustomerNr, soOrderBackorderOrderNr, soOrderNotPrintedOrderNr, soOrderNotPrintedDate,
    soOrderNotPrintedCustomerNr, soOrderNotPrintedCustomerName, soOrderNotPrintedDeliveryDate,
    soOrderNoDeliveryNoteOrderNr, soOrderNoDeliveryNoteDate, soOrderNoDeliveryNoteCustomerNr,
    soOrderNoDeliveryNoteCustomerName, soOrderNoDeliveryNoteDeliveryDate, soInvoiceInledgerExpireDate,
    soInvoiceInledgerCustomerNr, soInvoiceInledgerCustomerName, soInvoiceInledgerInvoiceNr,
    soInvoiceNotPayedCustomerNr, soInvoiceNotPayedDate, soInvoicePayedCustomerNr, soInvoiceManuellInvoiceNr,
    soInvoiceNotPrintedInvoiceNr, soInvoiceNotPrintedDate, soInvoiceNotPrintedCustomerNr,
    soInvoiceNotPrintedCustomerName, soInvoiceNoIntrestInvoiceNr, soInvoiceNoIntrestCustomerNr,
    soInvoiceAgreementInvoiceNr, soSupplierInvoiceNotPayedInvoiceNr, soSupplierInvoiceNotPayedSupplierNr,
    soSupplierInvoiceNotPayedSupplierName, soSupplierInvoiceNotPayedExpireDate,
    soSupplierInvoicePayedSupplierNr, soSupplierInvoicePaymentAbroadInvoiceNr,
    soSupplierInvoicePaymentAbroadSupplierNr, soSupplierInvoicePaymentAbroadSupplierName,
    soSupplierInvoicePaymentAbroadExpireDate, soSupplierInvoiceDomesticInvoiceNr,
    soSupplierInvoiceDomesticSupplierNr, soSupplierInvoiceDomesticSupplierName,
    soSupplierInvoiceDomesticExpireDate, soSupplierInvoiceNotJournalInvoiceNr, soArticleLackOf,
    // soAccountActiveNr, 92, is not what the account import uses. That import walks by soAccountNr
    // and tests the field ej_aktivt itself, because it has to meet the inactive accounts in order
    // to delete them.
    soArticlePlaceInStock, soAccountActiveNr, soAccountActiveText, soProjectNotFinishedCode,
    soProjectNotFinishedName, soProjectFinishedCode, soProjectFinishedName, soManualDeliveryIn,
    soManualDeliveryOut, soDispatcher, soBookingNr, soBookingSupplierNumber, soBookingSupplierName,
    soBookingNotPrintedBookingNr, soBookingNotPrintedSupplierNumber, soBookingNotPrintedDeliveryDate,
    soBookingNotDeliveredBookingNr, soBookingNotDeliveredSupplierNumber, soBookingNotDeliveredSupplierName,
    soBookingNotDeliveredSupplierDeliveryDate, soCustomerDiscountRowArtGrp, soCustomerDiscountRowArtNr,
    soArticleParcelRowNrParcel, soArticleParcelArticleNrParcel, soArticleParcelArticleNr, soArticleNameNr,
    soPriceArticleNr, soPriceBaseArticleNr, soPriceNotBaseArticleNr, soPriceList, soPriceBaseList,
    soPriceNotBaseList, soPurchasePriceArticleNrBase, soPurchasePriceArticleNrStf,
    soPurchasePriceArticleNrAll, soPurchasePriceSupplierNrBase, soPurchasePriceSupplierNrStf,
    soPurchasePriceSupplierArticleNr, soWayOfPayment, soMemberNr, soMemberFirstName, soMemberLastName,
    // The free categories of members begin here at 136 and run on to 145, so category n has the
    // sort order 135 + n, while its table is 39 + n. The two series do not share numbers.
    soMemberPostCode, soMemberPersonalNumber, soMemberCategory, soMemberFreeCategory1, soMemberFreeCategory2,
    soMemberFreeCategory3, soMemberFreeCategory4, soMemberFreeCategory5, soMemberFreeCategory6,
    soMemberFreeCategory7, soMemberFreeCategory8, soMemberFreeCategory9, soMemberFreeCategory10,
    soDeliveryNoteNr, soDeliveryNoteSupplierNumber, soDeliveryNoteSupplierName,
    soDeliveryNoteInvoiceNotSentDeliveryNoteNr, soDeliveryNoteInvoiceNotSentSupplierNumber,
    soDeliveryNoteInvoiceNotSentSupplierName, soPackageOrderNr, soImpPackageDelNoteNr,
    soDeliveryAddressCustomerNr, soArticleWebShop, soArticleBarCode, soCodeOfUnitLanguage,
    soCodeOfYourRefCustomer, soCodeOfYourRefSupplier, soCodeOfCountryCode, soCustomerPaymentInvoice,
    soCustomerPaymentAdjustment, soCustomerPaymentFee, soCustomerPaymentInvoicePaydate,
    soCustomerPaymentNotJournal, soCustomerPaymentAdjustmentCurrency, soCustomerPaymentInvoiceRows,
    soCodeOfAdjustmenCode, soSupplierPaymentAll, soSupplierPaymentInvAll, soSupplierPaymentInvNotPayed,
    soSupplierPaymentInvOnWay, soSupplierPaymentInvPayed, soCashReceiptNr, soCashReceiptDate,
    soCashReceiptCustomerNr, soCashReceiptCustomerName, soOrderNoInvoice, soVerificationNr,
    // soCodeOfBookingyear is 181. TErpAdmin::ImportYear sets it, but the previous and next year
    // are found by start date in the program's own bokyear table and do not depend on this order.
    soVerificationTDate, soCodeOfBookingyear, soCodeOfBookingyearStart, soCodeOfDiscount, soContactID,
    soContact, soContactCompany, soContactTitle, soContactCustomer, soContactCustomerCompany,
    soContactCustomerTitle, soContactCustomerNr, soContactSupplier, soContactSupplierCompany,
    soContactSupplierTitle, soContactSupplierNr, soContactOther, soContactOtherCompany, soContactOtherTitle,
    soContactCommercialSMS, soContactCommercialEmail, soContactCustomerSign, soContactSupplierSign,
    soContactOtherSign, soCodeOfContactTitle, soCodeOfContactTitleName, soCodeOfContactGroup,
    soCodeOfContactGroupName, soCodeOfContactsAndContactsGroup, soCodeOfContactsAndContactsGroupGroupID,
    soTaxReductionInvoiceNumber, soTaxReductionInvoiceNumberApplied, soTaxReductionInvoiceNumberGranted,
    soTaxReductionPersonalIdentityNumber, soTaxReductionPersonalIdentityNumberApplied,
    soTaxReductionPersonalIdentityNumberGranted, soTaxReductionPIDInvoice, soOrderNotDelivered,
    soOrderNotDeliveredCustomerNr, soAgreementNr, soTimeStamp, soFreeCategory, soVerSerie,
    soBookkeepingHistNr, soBookkeepingHistDate, soBookkeepingHistText, soTaxReductionOrderNumber,
    soTaxReductionPersonalIdentityNumberOrder, soTaxReductionPIDOrder, soTaxReductionAgreementNumber,
    soTaxReductionPersonalIdentityNumberAgreement, soTaxReductionPIDAgreement, soPeriodicAdjustmentAccount,
    // soNotSet is 234 only because 234 names precede it. Like tDefault it moves when a name is
    // added, so the number should not be stored or written out anywhere.
    soCustomerPaymentDate, soNotSet,
};

// The accounting program's modules, by the names its menu file uses.
enum tSpcsModuleId : int {
    // Here zero does mean "none", unlike in the two enums above, so a zeroed module id is a usable
    // default.
    REG_ID_NOT_SET = 0, REG_ID_CUSTOMER, REG_ID_SUPPLIER, REG_ID_OFFER, REG_ID_ORDER, REG_ID_INVOICE,
    // Module ids are a third numbering of their own: a supplier invoice is module 6, while the
    // table of its heads is 8. CreateDynamicMenu uses this one to tie the invoice viewer to its
    // module.
    REG_ID_SUPPLIER_INVOICE, REG_ID_ARTICLE, REG_ID_PROJEKT, REG_ID_ACCOUNT, REG_ID_DISCOUNT_AGREEMENT,
    REG_ID_INVENTORY_ARTICLE, REG_ID_MANUAL_DELIVERY_IN, REG_ID_MANUAL_DELIVERY_OUT, REG_ID_BOOKING,
    REG_ID_PRICE, REG_ID_MEMBER, REG_ID_DELIVERY_NOTE, REG_ID_CUSTOMERPAYMENT, REG_ID_SUPPLIERPAYMENT,
    // Ends at 22 for REG_ID_AGREEMENT, with no closing marker, so a new module can be added after
    // it without moving the others.
    REG_ID_VERIFICATION, REG_ID_CONTACT, REG_ID_AGREEMENT,
};

} // namespace norvika::erp::visma
