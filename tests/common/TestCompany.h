#pragma once

// A small seeded company on a real embedded database, shared by the tests of one suite, and a
// logged-in data module with the session's cache and the tests' accounting system for each test.
//
// The company (years around today's date, so new invoices dated yesterday find their accounts):
// - fiscal years <year-1>, <year>, <year+1>, each with the accounts 2440, 2640, 4010, 5410, 6110;
// - objects of dimension 1 ("Projekt") P100, P200 and of dimension 2 ("Resenhet") R10, R20
//   (R20 inactive); P100 names ANNA for level 1 and BO for level 2, R10 names CARL for level 1;
// - payment terms "30" (30 days) and "10" (10 days);
// - currencies SEK 1.0, EUR 11.50, USD 10.123456;
// - suppliers L100 "Kontorsvaror AB" (terms 30, template 1, standard account 6110, approvers
//   ANNA / BO), L200 "Standardkonto AB" (unknown terms code "XX", no template, standard account
//   5410), L300 "Euro GmbH" (EUR, terms 10, no approvers), L400 "Pappersgrossisten AB" (terms 30,
//   template 1, no approvers);
// - template 1 "Kontor": 6110 = {netto}*3/5 (the rest is coded by hand);
// - users ANNA (administrator, no limit), BO (coder, limit 50 000), CARL (no rights, limit
//   5 000), DORA (inactive), each with a login whose password is "<id>-lösen" (ANNA's is the
//   installation's administrator password).

#include "../client/data/DataModuleFixture.h"

#include "DataCache.h"
#include "TestErpSys.h"
#include "vbnDataM.h"

#include <QDate>

#include <memory>

namespace companytest {

using norvika::data::TCache;
using norvika::data::TvbnData;

inline QString password(const QString& user)
{
    return user == servertest::kAdmin ? servertest::kAdminPassword : user + QStringLiteral("-lösen");
}

// The company's year of today's date, as its id.
QString thisYear();

class CompanyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // Empties the invoice tables and settings, logs ANNA in with the cache and the connector.
    void SetUp() override;
    void TearDown() override;

    // A data module of its own for user, logged in, with cache and connector.
    struct Session {
        std::unique_ptr<TvbnData> data;
        std::unique_ptr<TCache> cache;
        testerp::TTestErpSys* erp = nullptr;   // owned by data
        ~Session();
    };
    static std::unique_ptr<Session> login(const QString& user,
                                          norvika::data::TErpType type = norvika::data::erptAdmin);
    // Makes the session's user another one without a new login (id and rights from the
    // company's users table), for tests of rules by rights.
    static void actAs(TvbnData& data, const QString& user);

    static fb::Target company();
    static QVariant value(const QString& sql, const QVariantList& values = {});
    static void exec(const QString& sql, const QVariantList& values = {});
    static int count(const QString& sql, const QVariantList& values = {}) { return value(sql, values).toInt(); }
    // A company-wide setting (group config); the session reads it at its next lookup.
    void setting(const QString& id, const QString& data, const QString& texter = QString());

    static datatest::Installation* s_install;
    std::unique_ptr<Session> session;
    TvbnData* data = nullptr;
    testerp::TTestErpSys* erp = nullptr;
};

} // namespace companytest
