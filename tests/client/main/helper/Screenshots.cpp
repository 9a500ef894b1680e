// Runs the main program's body on an installation prepared by "VebroNorvika --initiera", logs in
// as a user would and saves pictures of the login and of the main window.
//   norvika_screenshots <user> <password> <output folder> [suffix]
// The data folder is NORVIKA_DATA_DIR, as for the program. Run it under Xvfb.
#include "LoginF.h"
#include "MainF.h"
#include "NorvikaApplication.h"
#include "ProgramMain.h"

#include "ErpSys.h"
#include "Msgdlg.h"
#include "firebird/FbDatabase.h"
#include "core/Paths.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTimer>

#include <cstdio>

namespace {

// A few invoices' worth of waiting pictures, so the counts show.
void addPictures()
{
    fb::prepareEnvironment(platform::dataDirectory());
    const QString company = QDir(platform::dataDirectory()).filePath(QStringLiteral("Norvika1.fdb"));
    // Without a company database there is nothing to fill, and the run goes on to the pictures
    // anyway.
    if (!QFileInfo::exists(company))
        return;
    {
        // The inner block makes db and q go out of scope before removeDatabase(), which Qt
        // requires: a connection still referred to is reported as in use and its queries stop
        // working.
        QSqlDatabase db = fb::openConnection({QString(), QString(), company}, {}, QStringLiteral("screens"));
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT COUNT(*) FROM bilder"));
        // Rows are added only to an empty table, so repeated runs don't raise the count. For i = 1
        // both placeholders are filled, giving systemnr 1 and batchguid {B1}.
        if (q.next() && q.value(0).toInt() == 0) {
            for (int i = 1; i <= 3; ++i)
                q.exec(QStringLiteral("INSERT INTO bilder (systemnr, batchguid, status) VALUES (%1, '{B%1}', 'psNew')").arg(i));
        }
        // Assigning an empty query releases the last result before the connection is closed.
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("screens"));
}

void save(QWidget* window, const QString& path)
{
    // Pending layout and paint events are handled first, so the picture shows the current state. A
    // failed save is only printed and doesn't affect the exit code.
    QCoreApplication::processEvents();
    if (!window->grab().save(path))
        std::fprintf(stderr, "could not save %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    norvika::main::NorvikaApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vebro"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvika"));
    const QString user = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);
    const QString out = QString::fromLocal8Bit(argv[3]);
    const QString suffix = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    addPictures();
    norvika::erp::RegisterErpConnectors();

    norvika::data::TProgramStart::Options options;
    options.instanceWaitMs = 0;
    norvika::data::TProgramStart start(app::ProgramParts(), options);
    int failures = 0;
    return start.Run([&] {
        // The timer fires only once exec() below is running. Each later step is started from the
        // one before it, so the pictures come in a fixed order.
        QTimer::singleShot(800, [&] {
            auto* window = norvika::main::MainForm();
            save(window, QDir(out).filePath(QStringLiteral("login%1.png").arg(suffix)));
            window->frmLogin->eHost->setEditText(QString());
            window->frmLogin->eUser->setText(user);
            window->frmLogin->ePassword->setText(password);
            try {
                // A refused login and an exception both count as failures, but the chain
                // continues, so the later pictures are still taken and the window is still closed.
                if (!window->frmLogin->bOkClick())
                    ++failures;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "login failed: %s\n", e.what());
                ++failures;
            }
            // window is copied because it is local to the outer lambda, which has returned when
            // this one runs.
            QTimer::singleShot(800, [&, window] {
                save(window, QDir(out).filePath(QStringLiteral("huvudfonster%1.png").arg(suffix)));
                // Switches to whichever layout isn't showing, so the last picture differs from the
                // previous one in either starting state.
                window->Narrow() ? window->sbMaximizeClick(false) : window->sbMinimizeClick(false);
                QTimer::singleShot(500, [&, window] {
                    save(window, QDir(out).filePath(QStringLiteral("huvudfonster-andra%1.png").arg(suffix)));
                    window->close();
                });
            });
        });
        const int code = QApplication::exec();
        // A failed login gives 1 even when the event loop itself ended normally.
        return failures ? 1 : code;
    });
}
