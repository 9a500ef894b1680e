/*
 * Supplies a demo company: it inserts years, accounts, registers and suppliers into a database
 * whose tables already exist, and draws a set of sample invoices as PDF files. Both halves read
 * the same supplier list from DemoSuppliers(), so the numbers, payment accounts and terms printed
 * on an invoice match the rows in the database. FillDemoCompany() works in one transaction, while
 * WriteSampleInvoices() builds the invoices relative to a given day and draws them one by one
 * through Page. Called with the same day, the two agree on the accounting years. Errors leave
 * through fail() as std::runtime_error with a Swedish message.
 */
#include "DemoData.h"

#include "QrCode.h"
#include "core/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>
#include <stdexcept>

namespace app {

namespace {

// Being noreturn, it can end a function that has to return a reference, as in supplierOf().
// toStdString() gives UTF-8, so the Swedish letters survive in what().
[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

// ---- master data ------------------------------------------------------------------------------

const QString kSkuldkonto = QStringLiteral("2440");

// Numbers are plain digits and are read as Latin-1; the names hold Swedish letters and must be
// read as UTF-8.
struct Account {
    const char* nummer;
    const char* benamning;
};

// The BAS accounts a supplier invoice is coded to: costs of classes 4 to 7, the payable and the
// input VAT (with the accounts of a purchase from abroad under reverse charge).
const Account kAccounts[] = {
    {"2440", "Leverantörsskulder"},
    {"2614", "Utgående moms omvänd skattskyldighet, 25 %"},
    {"2641", "Debiterad ingående moms"},
    {"2645", "Beräknad ingående moms på förvärv från utlandet"},
    {"4010", "Inköp material och varor"},
    {"5010", "Lokalhyra"},
    {"5020", "El för belysning"},
    {"5060", "Städning och renhållning"},
    {"5410", "Förbrukningsinventarier"},
    {"5420", "Programvaror"},
    {"5460", "Förbrukningsmaterial"},
    {"5611", "Drivmedel för personbilar"},
    {"5800", "Resekostnader"},
    {"5910", "Annonsering"},
    {"6071", "Representation, avdragsgill"},
    {"6110", "Kontorsmateriel"},
    {"6212", "Mobiltelefon"},
    {"6230", "Datakommunikation"},
    {"6250", "Postbefordran"},
    {"6310", "Företagsförsäkringar"},
    {"6530", "Redovisningstjänster"},
    {"6540", "IT-tjänster"},
    {"6570", "Bankkostnader"},
    {"7610", "Utbildning"},
    {"7690", "Övriga personalkostnader"},
};

struct CostObject {
    int typ;
    const char* nummer;
    const char* benamning;
};

// Dimension 1 holds projects, dimension 2 cost centres (result units); both for every year.
const CostObject kObjects[] = {
    {1, "P100", "Kontorsflytt"},
    {1, "P200", "Ny webbplats"},
    {1, "P300", "Mässa i Norrby"},
    {2, "10", "Ledning"},
    {2, "20", "Försäljning"},
    {2, "30", "Ekonomi och administration"},
    {2, "40", "Lager och logistik"},
};

// The code has to be the number of days in digits, because supplier() derives a supplier's days
// from the code and does not look them up here.
struct PaymentTerm {
    const char* kod;
    const char* text;
    int dagar;
};

const PaymentTerm kPaymentTerms[] = {
    {"10", "10 dagar netto", 10}, {"15", "15 dagar netto", 15}, {"20", "20 dagar netto", 20},
    {"30", "30 dagar netto", 30}, {"60", "60 dagar netto", 60},
};

// Builds a domestic supplier: the town, the currency SEK and the form of the VAT number are fixed,
// and land stays empty. bankgiro and plusgiro are neighbouring parameters of the same type, and
// each supplier in the list gives one and leaves the other empty.
DemoSupplier supplier(const char* levnr, const char* namn, const char* adress, const char* postnr, const char* orgnr,
                      const char* bankgiro, const char* plusgiro, const char* betvillk, const char* kostKonto)
{
    DemoSupplier s;
    s.levnr = QString::fromUtf8(levnr);
    s.namn = QString::fromUtf8(namn);
    s.adress = QString::fromUtf8(adress);
    s.postnr = QString::fromUtf8(postnr);
    s.ort = QStringLiteral("Norrby");
    s.orgnr = QString::fromUtf8(orgnr);
    // remove() changes the string it is called on, so it works on a copy and orgnr keeps its
    // hyphen. 559901-1235 becomes SE559901123501.
    s.vatno = QStringLiteral("SE") + QString(s.orgnr).remove(u'-') + QStringLiteral("01");
    s.bankgiro = QString::fromUtf8(bankgiro);
    s.plusgiro = QString::fromUtf8(plusgiro);
    s.betvillk = QString::fromUtf8(betvillk);
    // "30" gives 30 days; a code that is not a number would give 0, making invoices due on their
    // own date.
    s.dagar = s.betvillk.toInt();
    s.valuta = QStringLiteral("SEK");
    s.kostKonto = QString::fromUtf8(kostKonto);
    return s;
}

// Each betvillk used here is a code in kPaymentTerms and each kostKonto a number in kAccounts.
// Nothing in this code checks that, so a new supplier with another term or account needs a row
// there too.
std::vector<DemoSupplier> makeSuppliers()
{
    std::vector<DemoSupplier> list = {
        supplier("1001", "Kvarnfastigheter i Norrby AB", "Kvarngatan 4", "123 45", "559901-1235", "501-2349", "", "30", "5010"),
        supplier("1002", "Norrby Energi AB", "Kraftverksvägen 12", "123 46", "559902-2349", "502-3452", "", "20", "5020"),
        supplier("1003", "Pappershuset i Norrby AB", "Storgatan 18", "123 47", "559903-3452", "503-4566", "", "30", "6110"),
        supplier("1004", "Telenät Norrby AB", "Antennvägen 2", "123 48", "559904-4566", "", "123456-6", "30", "6212"),
        supplier("1005", "Norrby Städ & Fönsterputs AB", "Industrigatan 7", "123 49", "559905-5679", "504-5679", "", "15", "5060"),
        supplier("1006", "Ek & Lind Redovisning AB", "Rådhusgatan 3", "123 50", "559906-6783", "", "765432-0", "10", "6530"),
        supplier("1007", "Molnhallen IT-drift AB", "Serverstigen 9", "123 51", "559907-7897", "505-6783", "", "30", "6540"),
        supplier("1008", "Norrby Försäkringsförmedling AB", "Torget 5", "123 52", "559908-8902", "506-7897", "", "30", "6310"),
        supplier("1009", "Norrby Bränsle AB", "Bensinvägen 1", "123 53", "559909-9016", "507-8902", "", "20", "5611"),
    };
    // Filled in by hand because supplier() would give it a Swedish VAT number, town and currency.
    // It has no orgnr, bankgiro or plusgiro: the database gets NULL for them, and drawFooter()
    // falls through to its IBAN text.
    DemoSupplier foreign;
    foreign.levnr = QStringLiteral("1010");
    foreign.namn = QStringLiteral("Softwerk Lindner GmbH");
    foreign.adress = QStringLiteral("Hauptstraße 21");
    foreign.postnr = QStringLiteral("80331");
    foreign.ort = QStringLiteral("München");
    foreign.land = QStringLiteral("Tyskland");
    foreign.vatno = QStringLiteral("DE123456789");
    foreign.betvillk = QStringLiteral("30");
    foreign.dagar = 30;
    foreign.valuta = QStringLiteral("EUR");
    foreign.kostKonto = QStringLiteral("5420");
    list.push_back(foreign);
    return list;
}

// The reference points into the static list of DemoSuppliers(), so it stays valid for the rest of
// the run. An unknown number throws, so callers need no check.
const DemoSupplier& supplierOf(const QString& levnr)
{
    for (const DemoSupplier& s : DemoSuppliers())
        if (s.levnr == levnr)
            return s;
    fail(QStringLiteral("Okänd exempelleverantör %1").arg(levnr));
}

void exec(QSqlQuery& q, const QString& what)
{
    if (!q.exec()) {
        const QSqlError e = q.lastError();
        // The database's own message is preferred; the driver's general text is used only when
        // that is empty.
        fail(QStringLiteral("%1: %2").arg(what, e.databaseText().isEmpty() ? e.text() : e.databaseText()));
    }
}

// A statement prepared once and run per row with its values bound in order.
class Insert {
public:
    // A mistake in the SQL text or a missing table can thus be reported before any row is run,
    // with the same leading text as a failed row.
    Insert(QSqlDatabase& db, const QString& sql, QString what) : m_query(db), m_what(std::move(what))
    {
        if (!m_query.prepare(sql))
            fail(QStringLiteral("%1: %2").arg(m_what, m_query.lastError().text()));
    }
    // Values are bound by position, so the list must have one value per question mark, in the
    // order of the statement.
    void run(const QVariantList& values)
    {
        for (int i = 0; i < values.size(); ++i)
            m_query.bindValue(i, values[i]);
        exec(m_query, m_what);
    }

private:
    QSqlQuery m_query;
    QString m_what;
};

// An empty text is stored as NULL and not as an empty string. The null variant still carries the
// string type, so the driver knows what it binds.
QVariant textOrNull(const QString& text) { return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text); }

// Accounts belong to a year, so the whole chart is repeated for each one: a day in 2025 gives the
// years 2024, 2025 and 2026 and 3 x 25 = 75 account rows.
void fillYears(QSqlDatabase& db, const QDate& today)
{
    Insert year(db, QStringLiteral("INSERT INTO bokyear (id, starttid, sluttid) VALUES (?, ?, ?)"),
                QStringLiteral("Räkenskapsåret kunde inte läggas upp"));
    Insert account(db, QStringLiteral("INSERT INTO konto (yearid, nummer, benamning) VALUES (?, ?, ?)"),
                   QStringLiteral("Kontot kunde inte läggas upp"));
    // Last year, this year and next: invoices dated around the turn of a year find their accounts.
    for (int y = today.year() - 1; y <= today.year() + 1; ++y) {
        const QString id = QString::number(y);
        year.run({id, QDate(y, 1, 1), QDate(y, 12, 31)});
        for (const Account& a : kAccounts)
            account.run({id, QString::fromLatin1(a.nummer), QString::fromUtf8(a.benamning)});
    }
}

void fillRegisters(QSqlDatabase& db)
{
    // The year is the fixed '.', unlike the accounts, which get one row for each year.
    Insert object(db, QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, benamning, aktiv) VALUES (?, ?, '.', ?, 'J')"),
                  QStringLiteral("Projektet eller resultatenheten kunde inte läggas upp"));
    for (const CostObject& o : kObjects)
        object.run({o.typ, QString::fromLatin1(o.nummer), QString::fromUtf8(o.benamning)});

    Insert term(db, QStringLiteral("INSERT INTO betvillkor (betvillk, text, dagar) VALUES (?, ?, ?)"),
                QStringLiteral("Betalningsvillkoret kunde inte läggas upp"));
    for (const PaymentTerm& t : kPaymentTerms)
        term.run({QString::fromLatin1(t.kod), QString::fromUtf8(t.text), t.dagar});

    Insert currency(db, QStringLiteral("INSERT INTO valuta (kod, enhet, buy, sell) VALUES (?, 1, ?, ?)"),
                    QStringLiteral("Valutan kunde inte läggas upp"));
    // EUR is the only currency given a row; SEK, which the other suppliers use, gets none.
    currency.run({QStringLiteral("EUR"), 11.10, 11.30});

    // The EUR supplier needs the company's currency handling on.
    Insert setting(db, QStringLiteral("INSERT INTO defaults (grupp, id, userid, data) VALUES ('config', 'valuta', '  ', 'J')"),
                   QStringLiteral("Valutainställningen kunde inte sparas"));
    // The statement has no question marks, so the list of values is empty.
    setting.run({});
}

// Runs after the years and registers, so the accounts, terms and currency that a supplier names
// are already in place. Every supplier, the foreign one included, gets the payable account 2440.
void fillSuppliers(QSqlDatabase& db)
{
    Insert insert(db,
                  QStringLiteral("INSERT INTO leverantorer (levnr, namn, adress1, postnr, ort, land, valuta, betvillk, konto,"
                                 " kontokost, bankgiro, plusgiro, vatno, orgnr, raderad)"
                                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'N')"),
                  QStringLiteral("Leverantören kunde inte läggas upp"));
    for (const DemoSupplier& s : DemoSuppliers())
        insert.run({s.levnr, s.namn, s.adress, s.postnr, s.ort, textOrNull(s.land), s.valuta, s.betvillk, kSkuldkonto,
                    s.kostKonto, textOrNull(s.bankgiro), textOrNull(s.plusgiro), textOrNull(s.vatno), textOrNull(s.orgnr)});
}

// ---- sample invoices --------------------------------------------------------------------------

// The check digit of a reference number (modulus 10).
QChar luhnDigit(const QString& digits)
{
    // Goes from the right and doubles every second digit, beginning with the last, since the check
    // digit will be placed after it. A product above 9 counts as its digit sum: 7 gives 14, which
    // gives 5. For 10014711 the terms from the right are 2, 1, 5, 4, 2, 0, 0 and 1, together 15,
    // so the check digit is 5.
    int sum = 0;
    bool twice = true;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        int d = digits.at(i).digitValue();
        if (twice) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        twice = !twice;
    }
    // The outer remainder is for sums that end in 0: 10 - 0 would give 10, which is not a digit,
    // and becomes 0.
    return QChar(u'0' + (10 - sum % 10) % 10);
}

// Letters in the invoice number are dropped, since the check digit can be worked out on digits
// only: supplier 1001 with invoice 4711 gives 100147115, and RE10455 contributes 10455. levnr is
// taken whole and so must be all digits.
QString ocrFor(const QString& levnr, const QString& fakturanr)
{
    QString digits = levnr;
    for (QChar c : fakturanr)
        if (c.isDigit())
            digits += c;
    return digits + luhnDigit(digits);
}

// Derives dates, currency, net sum and reference from the supplier and the item lines. The VAT is
// not calculated but passed in, and must be 25 % of the net sum for a SEK invoice, because the
// page prints that rate.
SampleInvoice invoice(const QDate& today, const char* file, const char* levnr, const char* nr, int daysOld,
                      double moms, QStringList rader)
{
    SampleInvoice i;
    i.fileName = QString::fromUtf8(file);
    i.levnr = QString::fromLatin1(levnr);
    i.fakturanr = QString::fromLatin1(nr);
    const DemoSupplier& s = supplierOf(i.levnr);
    i.datum = today.addDays(-daysOld);
    // The supplier's terms count from the invoice date, not from today: six days old with 30 days
    // gives a due date 24 days ahead.
    i.forfallo = i.datum.addDays(s.dagar);
    i.valuta = s.valuta;
    i.rader = std::move(rader);
    for (const QString& rad : i.rader)
        i.netto += rad.section(u'|', 1).toDouble();
    i.moms = moms;
    i.ocr = ocrFor(i.levnr, i.fakturanr);
    return i;
}

QString amountText(double value)
{
    // The Swedish locale gives a decimal comma and groups of three digits, and writes the minus as
    // U+2212, which the next line replaces: -62.5 becomes -62,50.
    static const QLocale swedish(QLocale::Swedish, QLocale::Sweden);
    // A plain hyphen: the page is read by people and by interpretation services alike.
    return swedish.toString(value, 'f', 2).replace(QChar(0x2212), u'-');
}

QString dateText(const QDate& date) { return date.toString(Qt::ISODate); }

} // namespace

const std::vector<DemoSupplier>& DemoSuppliers()
{
    // Built on the first call and never changed afterwards, which is what lets supplierOf() hand
    // out references into it.
    static const std::vector<DemoSupplier> list = makeSuppliers();
    return list;
}

// The invoices differ on purpose in what a reader has to handle: with and without a QR code,
// bankgiro and plusgiro, several item lines, two pages, another currency and a credit note. They
// are dated two to six days before today. The file names are numbered in list order.
std::vector<SampleInvoice> SampleInvoices(const QDate& today)
{
    std::vector<SampleInvoice> list;
    SampleInvoice hyra = invoice(today, "01-kvarnfastigheter-lokalhyra.pdf", "1001", "4711", 6, 9000,
                                 {QStringLiteral("Lokalhyra Storgatan 18, tre månader|36000")});
    hyra.qrCode = true;
    list.push_back(hyra);

    SampleInvoice el = invoice(today, "02-norrby-energi-el.pdf", "1002", "880231", 5, 535,
                               {QStringLiteral("Elhandel, 1 820 kWh|1638"), QStringLiteral("Fast avgift|502")});
    el.qrCode = true;
    list.push_back(el);

    list.push_back(invoice(today, "03-pappershuset-kontorsmaterial.pdf", "1003", "51234", 4, 875,
                           {QStringLiteral("Kopieringspapper A4, 10 kartonger|2490"), QStringLiteral("Pärmar och register|636"),
                            QStringLiteral("Pennor och märkpennor|374")}));

    SampleInvoice mobil = invoice(today, "04-telenat-mobilabonnemang.pdf", "1004", "7700451", 4, 299,
                                  {QStringLiteral("Mobilabonnemang, 4 st|1196")});
    mobil.qrCode = true;
    list.push_back(mobil);

    SampleInvoice it = invoice(today, "05-molnhallen-it-drift.pdf", "1007", "118", 3, 1200,
                               {QStringLiteral("Drift och övervakning|3200"), QStringLiteral("Säkerhetskopiering|900"),
                                QStringLiteral("Support, 2 timmar enligt specifikation|700")});
    // The second page's hours, 0,5 + 1,0 + 0,5, add up to the two hours of the support line, so a
    // change in one place needs the other changed too.
    it.qrCode = true;
    it.sidor = 2;
    list.push_back(it);

    // No VAT, and no QR code, as SampleQrPayload() writes Swedish identity data only.
    list.push_back(invoice(today, "06-softwerk-licenser-eur.pdf", "1010", "RE10455", 3, 0,
                           {QStringLiteral("Programlicens, 5 användare, 12 månader|1190")}));

    // Both the item line and the VAT are negative, so the sums come out negative without special
    // handling. kreditnr names the invoice 51234 above, from the same supplier and dated two days
    // earlier.
    SampleInvoice kredit = invoice(today, "07-pappershuset-kreditfaktura.pdf", "1003", "51260", 2, -62.5,
                                   {QStringLiteral("Retur: pärmar och register|-250")});
    kredit.kredit = true;
    kredit.kreditnr = QStringLiteral("51234");
    kredit.qrCode = true;
    list.push_back(kredit);
    return list;
}

// An empty result means that the invoice has no code, and drawFirstPage() then leaves the space
// blank. The country is fixed to SE, so qrCode should be set for Swedish suppliers only.
QString SampleQrPayload(const SampleInvoice& i)
{
    if (!i.qrCode)
        return {};
    const DemoSupplier& s = supplierOf(i.levnr);
    QJsonObject o;
    o.insert(QStringLiteral("uqr"), 1);
    o.insert(QStringLiteral("tp"), i.kredit ? 2 : 1);
    o.insert(QStringLiteral("nme"), s.namn);
    o.insert(QStringLiteral("cc"), QStringLiteral("SE"));
    o.insert(QStringLiteral("cid"), s.orgnr);
    o.insert(QStringLiteral("iref"), i.fakturanr);
    if (i.kredit)
        o.insert(QStringLiteral("cr"), i.kreditnr);
    o.insert(QStringLiteral("idt"), i.datum.toString(QStringLiteral("yyyyMMdd")));
    o.insert(QStringLiteral("ddt"), i.forfallo.toString(QStringLiteral("yyyyMMdd")));
    o.insert(QStringLiteral("due"), i.belopp());
    o.insert(QStringLiteral("vat"), i.moms);
    o.insert(QStringLiteral("cur"), i.valuta);
    // The code's account is a bankgiro; a plusgiro supplier is found by its identity instead.
    if (!s.bankgiro.isEmpty()) {
        o.insert(QStringLiteral("pt"), QStringLiteral("BG"));
        o.insert(QStringLiteral("acc"), s.bankgiro);
    }
    // Compact output has no line breaks or indentation, which keeps the text short and the code's
    // modules large. QJsonObject sorts its keys, so the order of the inserts above has no effect.
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Either the whole demo company is stored or none of it: an error in any of the three steps rolls
// back and is then passed on unchanged to the caller.
void FillDemoCompany(QSqlDatabase& db, const QDate& today)
{
    if (!db.transaction())
        fail(QStringLiteral("Exempeldata: transaktionen kunde inte startas: %1").arg(db.lastError().text()));
    try {
        fillYears(db, today);
        fillRegisters(db);
        fillSuppliers(db);
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit())
        fail(QStringLiteral("Exempeldata kunde inte sparas: %1").arg(db.lastError().text()));
}

// Only puts the path together; the folder is created by WriteSampleInvoices().
QString SampleInvoiceFolder(const QString& dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("exempelfakturor"));
}

namespace {

// Page drawing in millimetres on an A4 page.
class Page {
public:
    // The scale is read from the writer once, so the resolution must be set before a Page is made.
    // At 300 dots per inch a millimetre is 300 / 25.4, about 11.8 units.
    explicit Page(QPdfWriter& writer) : m_painter(&writer), m_scale(writer.resolution() / 25.4) {}
    QPainter& painter() { return m_painter; }
    double mm(double v) const { return v * m_scale; }
    void text(double x, double y, const QString& s, double pt = 10, bool bold = false, Qt::Alignment align = Qt::AlignLeft)
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(pt);
        font.setBold(bold);
        m_painter.setFont(font);
        // For right-aligned text x is the right edge: the box is moved left by its own width, so x
        // = 190 covers 70 to 190 mm. The height of 0.6 mm per point gives 10 pt text 6 mm, more
        // than its own size of about 3.5 mm.
        const QRectF box(mm(x) - (align & Qt::AlignRight ? mm(120) : 0), mm(y), mm(120), mm(pt * 0.6));
        m_painter.drawText(box, int(align | Qt::AlignTop), s);
    }
    void line(double x1, double y, double x2)
    {
        m_painter.setPen(QPen(Qt::black, mm(0.25)));
        m_painter.drawLine(QPointF(mm(x1), mm(y)), QPointF(mm(x2), mm(y)));
    }
    // The code's modules as filled squares, with the quiet zone the readers need.
    void qrCode(const norvika::data::QrModules& code, double x, double y, double side)
    {
        // The 8 extra modules are the quiet zone, 4 on each side, so side is the width including
        // it. A code of 37 modules on 40 mm gets modules of 40 / 45, about 0.89 mm, and starts
        // about 3.6 mm in.
        const double module = mm(side) / (code.size + 8);
        const QPointF origin(mm(x) + 4 * module, mm(y) + 4 * module);
        m_painter.fillRect(QRectF(mm(x), mm(y), mm(side), mm(side)), Qt::white);
        for (int row = 0; row < code.size; ++row)
            for (int col = 0; col < code.size; ++col)
                if (code.isDark(col, row))
                    m_painter.fillRect(QRectF(origin.x() + col * module, origin.y() + row * module, module + 0.5, module + 0.5),
                                       Qt::black);
    }

private:
    QPainter m_painter;
    double m_scale;
};

void drawHeader(Page& p, const DemoSupplier& s, const SampleInvoice& i, int sida)
{
    p.text(20, 18, s.namn, 15, true);
    p.text(20, 27, s.adress);
    p.text(20, 32, s.postnr + u' ' + s.ort + (s.land.isEmpty() ? QString() : QStringLiteral(", ") + s.land));
    p.text(190, 18, i.kredit ? QStringLiteral("KREDITFAKTURA") : QStringLiteral("FAKTURA"), 18, true, Qt::AlignRight);
    p.text(190, 28, QStringLiteral("Sida %1 av %2").arg(sida).arg(i.sidor), 9, false, Qt::AlignRight);
}

void drawFooter(Page& p, const DemoSupplier& s)
{
    p.line(20, 270, 190);
    // The bankgiro goes first, then the plusgiro. The IBAN text is a fixed one and fits only the
    // foreign supplier, the one in the list without either.
    QString konto;
    if (!s.bankgiro.isEmpty())
        konto = QStringLiteral("Bankgiro %1").arg(s.bankgiro);
    else if (!s.plusgiro.isEmpty())
        konto = QStringLiteral("Plusgiro %1").arg(s.plusgiro);
    else
        konto = QStringLiteral("IBAN DE89 3704 0044 0532 0130 00, BIC COBADEFFXXX");
    p.text(20, 273, s.namn + QStringLiteral(", ") + s.adress + QStringLiteral(", ") + s.postnr + u' ' + s.ort, 8);
    p.text(20, 278, (s.orgnr.isEmpty() ? QString() : QStringLiteral("Org.nr %1, godkänd för F-skatt. ").arg(s.orgnr))
                        + QStringLiteral("Momsreg.nr %1").arg(s.vatno), 8);
    p.text(20, 283, konto, 8);
    p.text(190, 283, QStringLiteral("Exempelfaktura för Norvika"), 8, false, Qt::AlignRight);
}

void drawFirstPage(Page& p, const DemoSupplier& s, const SampleInvoice& i)
{
    drawHeader(p, s, i, 1);
    p.text(20, 50, QStringLiteral("Demo AB"), 11, true);
    p.text(20, 56, QStringLiteral("Att: Ekonomiavdelningen"));
    p.text(20, 61, QStringLiteral("Box 100"));
    p.text(20, 66, QStringLiteral("123 99 Norrby"));

    // The reference is left empty for other currencies than SEK. The loop below skips an empty
    // value without moving y, so the list closes up and shows no bare label.
    const QList<std::pair<QString, QString>> facts = {
        {QStringLiteral("Fakturanummer"), i.fakturanr},
        {QStringLiteral("Fakturadatum"), dateText(i.datum)},
        {QStringLiteral("Förfallodatum"), dateText(i.forfallo)},
        {QStringLiteral("OCR-nummer"), i.valuta == QLatin1String("SEK") ? i.ocr : QString()},
        {QStringLiteral("Betalningsvillkor"), QStringLiteral("%1 dagar netto").arg(s.dagar)},
        {QStringLiteral("Kundnummer"), QStringLiteral("D100")},
    };
    double y = 48;
    for (const auto& [label, value] : facts) {
        if (value.isEmpty())
            continue;
        p.text(115, y, label, 9);
        p.text(190, y, value, 9, true, Qt::AlignRight);
        y += 5.5;
    }
    if (i.kredit)
        p.text(20, 80, QStringLiteral("Krediterar faktura %1").arg(i.kreditnr), 10, true);

    p.text(20, 92, QStringLiteral("Beskrivning"), 10, true);
    p.text(190, 92, QStringLiteral("Belopp %1").arg(i.valuta), 10, true, Qt::AlignRight);
    p.line(20, 98, 190);
    // From here y runs down with the content. Three item lines end at 120.5 mm and put the total
    // at 139.5 mm, well above the QR code, which has its fixed place at 222 mm.
    y = 101;
    for (const QString& rad : i.rader) {
        p.text(20, y, rad.section(u'|', 0, 0));
        p.text(190, y, amountText(rad.section(u'|', 1).toDouble()), 10, false, Qt::AlignRight);
        y += 6.5;
    }
    p.line(20, y + 2, 190);
    y += 5;
    p.text(130, y, QStringLiteral("Summa exkl. moms"));
    p.text(190, y, amountText(i.netto), 10, false, Qt::AlignRight);
    y += 6;
    // The currency decides the VAT text, not the supplier's country: anything but SEK is printed
    // as reverse charge with VAT 0, so such an invoice must have moms 0 for the total to add up.
    if (i.valuta == QLatin1String("SEK")) {
        p.text(130, y, QStringLiteral("Moms 25 %"));
        p.text(190, y, amountText(i.moms), 10, false, Qt::AlignRight);
    } else {
        p.text(20, y, QStringLiteral("Omvänd skattskyldighet (reverse charge), ingen moms debiteras."), 9);
        p.text(130, y + 5, QStringLiteral("Moms"));
        p.text(190, y + 5, amountText(0), 10, false, Qt::AlignRight);
        y += 5;
    }
    y += 8;
    p.text(115, y, QStringLiteral("Att betala %1").arg(i.valuta), 12, true);
    p.text(190, y, amountText(i.belopp()), 12, true, Qt::AlignRight);

    const QString payload = SampleQrPayload(i);
    if (!payload.isEmpty()) {
        const norvika::data::QrModules code = norvika::data::MakeQRCode(payload);
        // Size 0 is taken as a failed code. The invoice is given up then, as it would otherwise
        // lack a code that its sample is meant to have.
        if (code.size == 0)
            fail(QStringLiteral("QR-koden till %1 kunde inte skapas").arg(i.fileName));
        // The code covers 150 to 190 mm across and 222 to 262 mm down, which keeps it inside the
        // right margin and above the footer line at 270.
        p.qrCode(code, 150, 222, 40);
        p.text(148, 230, QStringLiteral("Skanna och betala"), 9, true, Qt::AlignRight);
        p.text(148, 235, QStringLiteral("med din bankapp"), 9, false, Qt::AlignRight);
    }
    drawFooter(p, s);
}

// The rows and the page number 2 are fixed and written for the IT invoice, the one sample with two
// pages. The dates lie 20, 12 and 5 days before the invoice date, so they stay in step with it.
void drawItemLines(Page& p, const DemoSupplier& s, const SampleInvoice& i)
{
    drawHeader(p, s, i, 2);
    p.text(20, 50, QStringLiteral("Specifikation till faktura %1").arg(i.fakturanr), 12, true);
    p.text(20, 62, QStringLiteral("Datum"), 10, true);
    p.text(50, 62, QStringLiteral("Ärende"), 10, true);
    p.text(190, 62, QStringLiteral("Timmar"), 10, true, Qt::AlignRight);
    p.line(20, 68, 190);
    const QList<std::tuple<QDate, QString, QString>> rows = {
        {i.datum.addDays(-20), QStringLiteral("Ny användare i e-postsystemet"), QStringLiteral("0,5")},
        {i.datum.addDays(-12), QStringLiteral("Skrivare på lagret ansluten"), QStringLiteral("1,0")},
        {i.datum.addDays(-5), QStringLiteral("Återställning av raderad mapp"), QStringLiteral("0,5")},
    };
    double y = 71;
    for (const auto& [datum, arende, timmar] : rows) {
        p.text(20, y, dateText(datum));
        p.text(50, y, arende);
        p.text(190, y, timmar, 10, false, Qt::AlignRight);
        y += 6.5;
    }
    drawFooter(p, s);
}

void writeInvoice(const QString& path, const SampleInvoice& i)
{
    const DemoSupplier& s = supplierOf(i.levnr);
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Without margins the coordinates of Page count from the edge of the paper.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(300);
    writer.setTitle(QStringLiteral("Faktura %1 från %2").arg(i.fakturanr, s.namn));
    writer.setCreator(QStringLiteral("Vebro Norvika"));
    {
        // The inner block ends the painter before the file is checked below: the PDF is not
        // completed until painting ends, and that happens in the destructor of Page.
        Page page(writer);
        // The painter does not become active when the file cannot be opened, for instance because
        // another program holds it.
        if (!page.painter().isActive())
            fail(QStringLiteral("Exempelfakturan %1 kunde inte skrivas").arg(path));
        drawFirstPage(page, s, i);
        // The first page exists from the start; a new one is begun only for the pages after it.
        for (int sida = 2; sida <= i.sidor; ++sida) {
            writer.newPage();
            drawItemLines(page, s, i);
        }
    }
    // The drawing calls report no write errors, so the finished file itself is checked.
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0)
        fail(QStringLiteral("Exempelfakturan %1 kunde inte skrivas").arg(path));
}

} // namespace

// The file names are fixed, so a later run replaces the earlier files with newly dated ones. An
// error stops at that invoice, and files already written stay in the folder. The paths are
// returned in the order of SampleInvoices().
QStringList WriteSampleInvoices(const QString& folder, const QDate& today)
{
    try {
        platform::ensureDirectory(folder);
    } catch (const std::exception& e) {
        // The error is thrown again with the folder's name, so the message has the same form as
        // the others from here.
        fail(QStringLiteral("Mappen för exempelfakturor %1 kunde inte skapas: %2").arg(folder, QString::fromUtf8(e.what())));
    }
    QStringList written;
    for (const SampleInvoice& i : SampleInvoices(today)) {
        const QString path = QDir(folder).filePath(i.fileName);
        writeInvoice(path, i);
        written << path;
    }
    return written;
}

} // namespace app
