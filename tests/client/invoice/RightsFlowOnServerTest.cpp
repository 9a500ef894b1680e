// One invoice through the program on a Firebird server, each user under his own login: EVA
// registers it from a scanned page and approves level 1, BO attests it and transfers it. Then an
// ordinary user's login tries, past the program, what the database refuses, and the invoice
// stays as the program left it.

#include "FirebirdInstallation.h"
#include "FlowTestSupport.h"
#include "ViewF.h"

#include "DataCache.h"
#include "TestErpSys.h"
#include "db/EngineText.h"

#include <QAction>
#include <QApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QTemporaryDir>

using norvika::invoice::TViewForm;
namespace nd = norvika::data;

namespace {

// Takes one invoice through the statuses psReceived, psGodkand, psReady and psUpdated with two
// users' programs, then sends SQL directly under a third user's login and expects each statement
// to be refused. Every user gets a Program with its own data module and cache, and use() makes one
// of them current before its card is opened. Results are checked with stored() and invoice(),
// which read the server and not the program's own datasets. The stages depend on each other: the
// invoice number and status from one are the starting point of the next, and the snapshot taken
// after the transfer is what the refused statements are compared with.
const QString kAdmin = QStringLiteral("ANNA");
const QString kAdminPassword = QStringLiteral("Anna-Hemlig1");

// Flips the visibility of pKort after the base class has done its part, so each call toggles it
// and a second one would undo the first.
class Kort : public TViewForm {
public:
    using TViewForm::TViewForm;
    void BytVisning() override
    {
        TViewForm::BytVisning();
        pKort->setVisible(!pKort->isVisible());
    }
};

// A user's own program: a data module logged in on the server, with the session's cache and the
// tests' accounting system.
struct Program {
    std::unique_ptr<nd::TvbnData> data;
    // Built on the data module above and declared after it, so it is destroyed first.
    std::unique_ptr<nd::TCache> cache;
    ~Program()
    {
        // Clears the program-wide pointer only if it still points here. At the end of the test
        // BO's program goes first and clears it; EVA's then finds that it is not hers and leaves
        // it alone.
        if (data && nd::vbnData == data.get())
            nd::TvbnData::SetProgramDataModule(nullptr);
        // The module holds a plain pointer to the cache, which is freed before the module, so it
        // has to let go here.
        if (data)
            data->SetCache(nullptr);
    }
};

class RightsFlowOnServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because everything below works through install.
        NORVIKA_REQUIRE_FIREBIRD_INSTALLATION(install, kAdmin, QStringLiteral("Anna Andersson"), kAdminPassword);
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        // The passwords follow one rule, so logIn() and sendPastTheProgram() can work them out
        // from the user name.
        for (const char* user : {"EVA", "BO", "CARL"})
            install.addUser(QString::fromLatin1(user), password(QString::fromLatin1(user)));
        // EVA scans and codes, BO codes and transfers with a limit of 50 000, CARL only approves
        // up to 1 000.
        sysdba(QStringLiteral("UPDATE users SET namn = 'Eva Ek', scanning = 'J', kontering = 'J', attestbelopp = 5000 WHERE userid = 'EVA'"));
        // The limit has to cover the invoice of 12 500 for his approval to make it ready. EVA's 5
        // 000 does not, yet her level 1 approval is expected to pass.
        sysdba(QStringLiteral("UPDATE users SET namn = 'Bo Berg', kontering = 'J', overforing = 'J', attestbelopp = 50000 WHERE userid = 'BO'"));
        sysdba(QStringLiteral("UPDATE users SET namn = 'Carl Cederlund', attestbelopp = 1000 WHERE userid = 'CARL'"));
        // Last year is set up as well because the invoice is dated yesterday: on 1 January that
        // falls in the year before.
        const int year = QDate::currentDate().year();
        for (int y = year - 1; y <= year; ++y) {
            sysdba(QStringLiteral("INSERT INTO bokyear (id, starttid, sluttid) VALUES (?, ?, ?)"), {QString::number(y), QDate(y, 1, 1), QDate(y, 12, 31)});
            for (const char* konto : {"2440", "2640", "4010", "5410"})
                sysdba(QStringLiteral("INSERT INTO konto (yearid, nummer, benamning) VALUES (?, ?, 'Konto')"), {QString::number(y), QString::fromLatin1(konto)});
        }
        sysdba(QStringLiteral("INSERT INTO betvillkor (betvillk, text, dagar) VALUES ('30', '30 dagar netto', 30)"));
        // The bank giro number is the one in the QR code, which is how the scanned page finds this
        // supplier. The two lists name EVA for level 1 and BO for level 2; CARL is in neither.
        sysdba(QStringLiteral("INSERT INTO leverantorer (levnr, namn, betvillk, attest1, attest2, valuta, bankgiro)"
                              " VALUES ('L100', 'Kontorsvaror AB', '30', 'EVA;', 'BO;', 'SEK', '5050-1055')"));
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    static QString password(const QString& user) { return user + QStringLiteral("-Hemlig1"); }

    void sysdba(const QString& sql, const QVariantList& values = {})
    {
        // Returns the error as text, blank on success. The assertion below leaves this helper
        // only, not the caller.
        const QString error = install.server().execute(install.result().companyFile, sql, values);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
    QString stored(int nr, const char* column)
    {
        // A column name cannot be bound as a parameter, so it is put into the text; the callers
        // pass fixed names. The number is bound. Trimming keeps blank padding from upsetting the
        // comparisons.
        return install.server()
            .scalar(install.result().companyFile, QStringLiteral("SELECT %1 FROM levfakturor WHERE systemnr = ?").arg(QLatin1String(column)), {nr})
            .toString()
            .trimmed();
    }

    std::unique_ptr<Program> logIn(const QString& user)
    {
        auto p = std::make_unique<Program>();
        p->data = std::make_unique<nd::TvbnData>();
        p->data->MainForm.RootPath = m_program.path();
        p->data->UserInformation.UserId = user;
        p->data->UserInformation.Password = password(user);
        // A failed login gives null, which the test must check before it uses the program. The
        // half-built one is cleaned up by its destructor, which allows for the missing cache.
        if (!p->data->LoginNAS(install.hostText()))
            return nullptr;
        p->cache = std::make_unique<nd::TCache>(*p->data);
        p->data->SetCache(p->cache.get());
        // The transfer goes to the tests' accounting system, registered under the same kind as the
        // real one would be.
        p->data->SetErpSystem(new testerp::TTestErpSys(*p->data, nd::erptAdmin), nd::erptAdmin);
        return p;
    }
    // The program of user is the one its procedures work for.
    static void use(Program& p) { nd::TvbnData::SetProgramDataModule(p.data.get()); }

    // The invoice's head, rows and approval rows, as the database holds them.
    QStringList invoice(int nr)
    {
        QStringList rows;
        // A fresh name per call, since Qt would replace an existing connection of the same name.
        const QString name = QStringLiteral("flow-snapshot-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            // Opened as the server's administrator, so that what a user may see does not limit the
            // snapshot. The inner block ends the connection and query objects before
            // removeDatabase(), which Qt requires.
            QSqlDatabase db = fb::openConnection(install.server().target(install.result().companyFile), install.server().sysDba(), name);
            // The fixed order of rows makes two snapshots comparable as lists.
            for (const QString& sql : {QStringLiteral("SELECT * FROM levfakturor WHERE systemnr = ?"),
                                       QStringLiteral("SELECT * FROM levtransar WHERE fakturasystem = ? ORDER BY sysnr"),
                                       QStringLiteral("SELECT * FROM attest WHERE invoiceid = ? ORDER BY typ, userid")}) {
                QSqlQuery q(db);
                q.prepare(sql);
                q.addBindValue(nr);
                q.exec();
                while (q.next()) {
                    QStringList values;
                    for (int i = 0; i < q.record().count(); ++i)
                        values << q.value(i).toString();
                    rows << values.join(u'|');
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return rows;
    }

    // A statement sent under the user's own login, in the role the program names; the engine's
    // failure, blank when it passed (and was committed).
    QString sendPastTheProgram(const QString& user, const QString& sql)
    {
        const QString name = QStringLiteral("flow-attack-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QString error;
        {
            // Logs in with the user's own password and names the role, so the statement has the
            // rights the program would have on its connection.
            QSqlDatabase db = fb::openConnection(install.server().target(install.result().companyFile), {user, password(user)}, name,
                                                 QStringLiteral("NORVIKA_ANVANDARE"));
            db.transaction();
            QSqlQuery q(db);
            if (!q.exec(sql))
                error = q.lastError().text();
            // Drops the statement before the transaction ends, so no open query is left on the
            // connection.
            q = QSqlQuery();
            // A statement that passes is really committed; otherwise the snapshot, read on another
            // connection, could not show its effect.
            if (error.isEmpty())
                db.commit();
            else
                db.rollback();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return error;
    }

    testenv::FirebirdInstallation install;
    QTemporaryDir m_program{testenv::dataDir() + QStringLiteral("/program-XXXXXX")};
    QTemporaryDir m_pages{testenv::dataDir() + QStringLiteral("/sidor-XXXXXX")};
    // Collects the messages shown, which the assertions print to explain a status that did not
    // come.
    datatest::MessageBoxes boxes;
};

TEST_F(RightsFlowOnServer, TwoUsersTakeAnInvoiceToTheAccountingSystemAndNoLoginChangesItPastTheProgram)
{
    // EVA scans one page with a QR payment code: supplier, number and amount.
    auto eva = logIn(QStringLiteral("EVA"));
    ASSERT_TRUE(eva);
    use(*eva);
    const QDate idag = QDate::currentDate();
    // Issued yesterday and due in 29 days, which is the 30 days of the supplier's terms. The
    // amount of 12 500 includes 2 500 VAT, leaving 10 000 to be coded.
    const QString payload = QStringLiteral(R"({"uqr":1,"tp":1,"iref":"F-200","idt":"%1","ddt":"%2","due":"12500.00","vat":"2500.00","cur":"SEK","acc":"5050-1055"})")
                                .arg(idag.addDays(-1).toString(QStringLiteral("yyyyMMdd")), idag.addDays(29).toString(QStringLiteral("yyyyMMdd")));
    const QString page = m_pages.filePath(QStringLiteral("sida1.jpg"));
    ASSERT_TRUE(flowtest::pageWithQr(payload, QStringLiteral("Kontorsvaror AB — Faktura F-200")).save(page, "JPG", 95));
    nd::TPictureInfo info;
    info.Guid = QUuid::createUuid();
    eva->data->AddPictureFile(page, info);
    // The page is committed before the card looks for new pages.
    eva->data->Commit();

    int nr = 0;
    {
        // The block closes EVA's card before BO's program becomes current.
        Kort card(*eva->data);
        card.resize(1280, 800);
        card.FrameKontering1->Logic().Open(-1);
        card.Uppdatera();
        card.BytVisning();
        card.show();
        QApplication::processEvents();
        // Stands in for the choice of pages: it takes every new page there is and returns false
        // when there is none. It is called while the action below is triggered, so it must be set
        // before that.
        card.ValjSidor = [&](QList<nd::TStripThumbnail>& valda) {
            nd::TThumbnailStrip strip;
            eva->data->GetPictures(strip, nd::psNew);
            for (int i = 0; i < strip.Count(); ++i)
                valda << strip.At(i);
            return !valda.isEmpty();
        };
        card.aBildAdd->trigger();
        db::ClientDataSet& head = card.FrameKontering1->cdsLevFaktura;
        ASSERT_EQ(head.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("L100"));
        db::ClientDataSet& rows = card.FrameKontering1->cdsLevTransar;
        // 6 000 + 4 000 is the 10 000 net, so the coding balances; without that the invoice would
        // not become ready at BO's approval.
        for (const auto& [konto, belopp] : {std::pair{"4010", 6000.0}, std::pair{"5410", 4000.0}}) {
            rows.Append();
            rows.FieldByName(QStringLiteral("KONTO")).SetAsString(QString::fromLatin1(konto));
            rows.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(belopp);
            rows.Post();
        }
        // Called by hand because the enabled state of the actions is worked out here and the test
        // does not wait for the event loop.
        card.UpdateActions();
        ASSERT_TRUE(card.aSpara->isEnabled());
        card.aSpara->trigger();
        // The save replaces the temporary number with a drawn one above 0; the later steps find
        // the invoice by it.
        nr = head.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger();
        ASSERT_GT(nr, 0) << boxes.texts.join(u'|').toStdString();
        EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReceived"));

        // EVA approves level 1 in her own name.
        card.FrameKontering1->Logic().Open(nr);
        card.UpdateActions();
        ASSERT_TRUE(card.aAttest1->isEnabled());
        card.aAttest1->trigger();
        EXPECT_EQ(stored(nr, "status"), QStringLiteral("psGodkand")) << boxes.texts.join(u'|').toStdString();
    }

    // BO attests within his limit (the coding balances: ready) and transfers it.
    auto bo = logIn(QStringLiteral("BO"));
    ASSERT_TRUE(bo);
    use(*bo);
    {
        Kort card(*bo->data);
        card.resize(1280, 800);
        card.FrameKontering1->Logic().Open(nr);
        // The invoice's pages, as a work list shows them with the card.
        nd::TThumbnailStrip pages;
        // The status must be the one EVA's approval left, or the page is not found. It is added to
        // the card by hand because no work list is open.
        bo->data->GetPictures(pages, nd::psGodkand, nr);
        ASSERT_EQ(pages.Count(), 1);
        card.Sidor.Append(pages.At(0));
        card.UpdateActions();
        ASSERT_TRUE(card.aAttest1->isEnabled());
        // The same action as EVA used, but with level 1 already given it now makes BO's approval
        // at level 2.
        card.aAttest1->trigger();
        EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReady")) << boxes.texts.join(u'|').toStdString();
        // Read anew so that the card knows the ready status before the transfer action is tested.
        card.FrameKontering1->Logic().Open(nr);
        card.UpdateActions();
        ASSERT_TRUE(card.aErp->isEnabled());
        card.aErp->trigger();
    }
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psUpdated")) << boxes.texts.join(u'|').toStdString();
    const QString doknr = stored(nr, "doknr");
    EXPECT_FALSE(doknr.isEmpty());
    // Taken after the last change made by the program; from here on no value may differ.
    const QStringList transferred = invoice(nr);
    ASSERT_FALSE(transferred.isEmpty());

    // CARL's own login, past the program: every attack fails with the database's exception.
    const QString id = QString::number(nr);
    struct Attack {
        const char* what;
        QString sql;
        QString expected;
    };
    // The expected texts are fragments, as the engine wraps its message in more text. Seven come
    // from the database's own rules and are in Swedish; the change to the users table is stopped
    // earlier by missing table rights and gives the engine's English text.
    const Attack attacks[] = {
        {"ANNA's level-2 approval in his name", QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('ANNA', %1, 2, CURRENT_TIMESTAMP)").arg(id),
         QStringLiteral("Godkännanden och attester görs bara i eget namn.")},
        {"BO's approval taken back", QStringLiteral("DELETE FROM attest WHERE invoiceid = %1 AND typ = 2").arg(id),
         QStringLiteral("kan inte tas tillbaka")},
        {"EVA's approval taken back", QStringLiteral("DELETE FROM attest WHERE invoiceid = %1 AND typ = 1").arg(id),
         QStringLiteral("kan inte tas tillbaka")},
        {"ready again for a second transfer", QStringLiteral("UPDATE levfakturor SET status = 'psReady', doknr = NULL WHERE systemnr = %1").arg(id),
         QStringLiteral("är överförd till affärssystemet")},
        {"another document number", QStringLiteral("UPDATE levfakturor SET doknr = '9999' WHERE systemnr = %1").arg(id),
         QStringLiteral("är överförd till affärssystemet")},
        {"the invoice deleted", QStringLiteral("DELETE FROM levfakturor WHERE systemnr = %1").arg(id),
         QStringLiteral("Bara en administratör kan radera fakturor.")},
        {"himself administrator with a limit of 1e9", QStringLiteral("UPDATE users SET administator = 'J', attestbelopp = 1e9 WHERE userid = 'CARL'"),
         QStringLiteral("no permission for UPDATE access to TABLE USERS")},
        {"the supplier's approvers", QStringLiteral("UPDATE leverantorer SET attest2 = 'CARL;' WHERE levnr = 'L100'"),
         QStringLiteral("Du har inte behörighet att ändra leverantörsregistret.")},
    };
    for (const Attack& a : attacks) {
        SCOPED_TRACE(a.what);
        const QString error = sendPastTheProgram(QStringLiteral("CARL"), a.sql);
        EXPECT_TRUE(error.contains(a.expected)) << error.toStdString();
        EXPECT_TRUE(db::IsRefusal(error));
        // Compared after each statement, so a change is reported under the one that caused it; the
        // check does not stop the loop.
        EXPECT_EQ(invoice(nr), transferred) << "the invoice is unchanged";
    }
    EXPECT_EQ(stored(nr, "doknr"), doknr);
}

} // namespace
