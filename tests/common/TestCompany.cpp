/*
 * Keeps one seeded installation per test suite and gives each test a fresh login on it.
 * SetUpTestSuite creates and fills the database; SetUp then clears what earlier tests left, logs
 * in and makes that session's data module the program-wide one, and TearDown undoes this. The
 * fixture's data and erp are plain pointers into the session, valid only as long as it lives.
 * Changes to seeded rows last through the suite unless SetUp puts them back.
 */
#include "TestCompany.h"

#include "Funkp.h"

namespace companytest {

datatest::Installation* CompanyTest::s_install = nullptr;

QString thisYear()
{
    return QString::number(QDate::currentDate().year());
}

namespace {

// Runs once per suite, on a new installation. Most rows are plain INSERTs, so it is not meant to
// be run twice on the same database.
void seed(datatest::Installation& install)
{
    const fb::Target db = install.company();
    const auto exec = [&db](const QString& sql, const QVariantList& values = {}) { datatest::execSql(db, sql, values); };
    const int year = QDate::currentDate().year();
    // Covers the years on both sides of today, so dates a little before or after New Year still
    // find a fiscal year: in 2030 the rows are 2029, 2030 and 2031.
    for (int y = year - 1; y <= year + 1; ++y) {
        exec(QStringLiteral("INSERT INTO bokyear (id, starttid, sluttid) VALUES (?, ?, ?)"),
             {QString::number(y), QDate(y, 1, 1), QDate(y, 12, 31)});
        const char* accounts[][2] = {{"2440", "Leverantörsskulder"}, {"2640", "Ingående moms"}, {"4010", "Inköp varor"},
                                     {"5410", "Förbrukningsinventarier"}, {"6110", "Kontorsmateriel"}};
        for (const auto& a : accounts)
            exec(QStringLiteral("INSERT INTO konto (yearid, nummer, benamning) VALUES (?, ?, ?)"),
                 {QString::number(y), QString::fromUtf8(a[0]), QString::fromUtf8(a[1])});
    }
    exec(QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, benamning, aktiv) VALUES (1, 'P100', '.', 'Projekt Norr', 'J')"));
    exec(QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, benamning, aktiv) VALUES (1, 'P200', '.', 'Projekt Syd', 'J')"));
    exec(QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, benamning, aktiv) VALUES (2, 'R10', '.', 'Ekonomi', 'J')"));
    exec(QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, benamning, aktiv) VALUES (2, 'R20', '.', 'Nedlagd', 'N')"));
    // Approvers sit in rows of their own, with typ 100 above the dimension: 101 for P100, 102 for
    // R10. Each name ends with a semicolon.
    exec(QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, benamning, attest1, attest2) VALUES (101, 'P100', '@', 'P100', 'ANNA;', 'BO;')"));
    exec(QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, benamning, attest1) VALUES (102, 'R10', '@', 'R10', 'CARL;')"));
    exec(QStringLiteral("INSERT INTO betvillkor (betvillk, text, dagar) VALUES ('30', '30 dagar netto', 30)"));
    exec(QStringLiteral("INSERT INTO betvillkor (betvillk, text, dagar) VALUES ('10', '10 dagar netto', 10)"));
    // Works whether or not the new database already has a SEK row.
    exec(QStringLiteral("UPDATE OR INSERT INTO valuta (kod, enhet, buy, sell) VALUES ('SEK', 1, 1, 1) MATCHING (kod)"));
    exec(QStringLiteral("INSERT INTO valuta (kod, enhet, buy, sell) VALUES ('EUR', 1, 11.4, 11.5)"));
    exec(QStringLiteral("INSERT INTO valuta (kod, enhet, buy, sell) VALUES ('USD', 1, 10, 10.123456)"));
    exec(QStringLiteral("INSERT INTO mallar (nummer, benamning) VALUES (1, 'Kontor')"));
    // For a net amount of 1000 the formula gives 600, leaving 400 to code by hand.
    exec(QStringLiteral("INSERT INTO mallrader (mall, radnummer, konto, formel) VALUES (1, 1, '6110', '{netto}*3/5')"));
    exec(QStringLiteral("INSERT INTO leverantorer (levnr, namn, betvillk, kontokost, mall, attest1, attest2, valuta)"
                        " VALUES ('L100', 'Kontorsvaror AB', '30', '6110', 1, 'ANNA;', 'BO;', 'SEK')"));
    // XX matches neither of the payment terms above, which gives tests a supplier with an unknown
    // code.
    exec(QStringLiteral("INSERT INTO leverantorer (levnr, namn, betvillk, kontokost, mall, valuta)"
                        " VALUES ('L200', 'Standardkonto AB', 'XX', '5410', 0, 'SEK')"));
    exec(QStringLiteral("INSERT INTO leverantorer (levnr, namn, betvillk, mall, valuta) VALUES ('L300', 'Euro GmbH', '10', 0, 'EUR')"));
    exec(QStringLiteral("INSERT INTO leverantorer (levnr, namn, betvillk, kontokost, mall, valuta)"
                        " VALUES ('L400', 'Pappersgrossisten AB', '30', '6110', 1, 'SEK')"));

    // An UPDATE, as the row for ANNA is expected to exist already; the other users are inserted
    // below.
    exec(QStringLiteral("UPDATE users SET namn = 'Anna Andersson' WHERE userid = 'ANNA'"));
    struct User {
        const char* id;
        const char* namn;
        double limit;
        const char* kontering;
        const char* aktiv;
    };
    const User users[] = {{"BO", "Bo Berg", 50000, "J", "J"}, {"CARL", "Carl Cederlund", 5000, "N", "J"},
                          {"DORA", "Dora Dahl", 1000, "N", "N"}};
    // Each user needs both a login, tied to this company, and a row in the company's users table
    // that holds the limit and rights.
    for (const User& u : users) {
        const QString id = QString::fromLatin1(u.id);
        install.addUser(id, password(id), true, {install.result.companyGuid});
        exec(QStringLiteral("INSERT INTO users (userid, namn, attestbelopp, kontering, aktiv) VALUES (?, ?, ?, ?, ?)"),
             {id, QString::fromUtf8(u.namn), u.limit, QString::fromLatin1(u.kontering), QString::fromLatin1(u.aktiv)});
    }
}

} // namespace

void CompanyTest::SetUpTestSuite()
{
    s_install = new datatest::Installation;
    seed(*s_install);
}

void CompanyTest::TearDownTestSuite()
{
    delete s_install;
    s_install = nullptr;
}

// Clears the program-wide pointer only if it points to this session's module, so ending a second
// session leaves the test's own in place. The cache is detached and destroyed before the module it
// was built on.
CompanyTest::Session::~Session()
{
    if (data) {
        if (TvbnData* current = norvika::data::vbnData; current == data.get())
            TvbnData::SetProgramDataModule(nullptr);
        data->SetCache(nullptr);
    }
    cache.reset();
    data.reset();
}

// Throws when the login fails; the half-built session is then cleaned up by its destructor, which
// copes with a missing cache. The program-wide module is left alone, so a test can open further
// sessions beside its own.
std::unique_ptr<CompanyTest::Session> CompanyTest::login(const QString& user, norvika::data::TErpType type)
{
    auto s = std::make_unique<Session>();
    s->data = datatest::dataModule(*s_install, user, password(user));
    if (!s->data->LoginNAS(QString()))
        throw std::runtime_error("login failed");
    s->cache = std::make_unique<TCache>(*s->data);
    s->data->SetCache(s->cache.get());
    s->erp = new testerp::TTestErpSys(*s->data, type);
    s->data->SetErpSystem(s->erp, type);
    return s;
}

void CompanyTest::actAs(TvbnData& data, const QString& user)
{
    data.UserInformation.UserId = user;
    // The function is asked for one column at a time. A column name cannot be a bound parameter,
    // so it is put into the SQL text, while the user id is bound.
    data.UserInformation.Authorised = norvika::data::TAuthorised::fromUsersRow([&user](const QString& column) {
        return datatest::queryValue(company(), QStringLiteral("SELECT %1 FROM users WHERE userid = ?").arg(column), {user});
    });
}

void CompanyTest::SetUp()
{
    // A claim of a transfer that a test left (as a crash leaves it) keeps an invoice from being deleted.
    exec(QStringLiteral("UPDATE levfakturor SET overfors_av = NULL, overfors_sedan = NULL, overfors_anslutning = NULL WHERE overfors_av IS NOT NULL"));
    for (const char* table : {"levtransar", "attest", "noteringar", "epost", "levfakturor", "defaults", "favoriter"})
        exec(QStringLiteral("DELETE FROM %1").arg(QString::fromLatin1(table)));
    exec(QStringLiteral("DELETE FROM nummer WHERE id = 'SYSLEVFAKTURA'"));
    // Puts back the seeded account of L200 in case a test changed it. Other seeded suppliers,
    // accounts and users are not restored, so a test that alters them must do so itself.
    exec(QStringLiteral("UPDATE leverantorer SET kontokost = '5410' WHERE levnr = 'L200'"));
    // Logs in after the clean-up, so the session does not pick up settings from an earlier test.
    session = login(servertest::kAdmin);
    data = session->data.get();
    erp = session->erp;
    TvbnData::SetProgramDataModule(data);
}

void CompanyTest::TearDown()
{
    // Ends the session first, which also clears the program-wide pointer, then drops the two
    // pointers that would otherwise dangle.
    session.reset();
    data = nullptr;
    erp = nullptr;
}

fb::Target CompanyTest::company()
{
    return s_install->company();
}

QVariant CompanyTest::value(const QString& sql, const QVariantList& values)
{
    return datatest::queryValue(company(), sql, values);
}

void CompanyTest::exec(const QString& sql, const QVariantList& values)
{
    datatest::execSql(company(), sql, values);
}

// A second call with the same id replaces the first value, since the row is matched on grupp, id
// and userid. The blank userid marks the row as company-wide, and an empty texter is passed as a
// null value.
void CompanyTest::setting(const QString& id, const QString& data, const QString& texter)
{
    exec(QStringLiteral("UPDATE OR INSERT INTO defaults (grupp, id, userid, data, texter) VALUES ('config', ?, '  ', ?, ?)"
                        " MATCHING (grupp, id, userid)"),
         {id, data, texter.isEmpty() ? QVariant() : QVariant(texter)});
    // this-> is needed because the parameter data hides the member. Clearing the time makes the
    // session read the settings again; without a session there is nothing to clear.
    if (this->data)
        this->data->UserInformation.Refresh.Default = QDateTime();
}

} // namespace companytest
