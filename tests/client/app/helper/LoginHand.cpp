// The main program with a user's hand on it, for the tests that end it while a user is logged in.
// It is the program itself (its own main and libraries); the hand only does what the user does:
// with NORVIKA_PROV_INLOGGNING=<user>:<password> it types the login into the login dialog and
// presses OK, and with NORVIKA_PROV_OM set it then clicks "Om", whose dialog stays open. It tells
// how far it came on its standard output: "inloggad" once the main window is at work, "dialog"
// once the dialog is open.

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

QWidget* visibleWidget(const QString& name)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QWidget* found = top->objectName() == name ? top : top->findChild<QWidget*>(name);
        if (found && found->isVisible() && found->isEnabled())
            return found;
    }
    return nullptr;
}

void tell(const char* what)
{
    std::printf("%s\n", what);
    std::fflush(stdout);
}

void lendAHand()
{
    const QString login = qEnvironmentVariable("NORVIKA_PROV_INLOGGNING");
    if (login.isEmpty())
        return;
    const bool openOm = qEnvironmentVariableIsSet("NORVIKA_PROV_OM");
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(200);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, login, openOm, step = 0]() mutable {
        if (step == 0) {
            auto* user = qobject_cast<QLineEdit*>(visibleWidget(QStringLiteral("eUser")));
            auto* password = qobject_cast<QLineEdit*>(visibleWidget(QStringLiteral("ePassword")));
            auto* ok = qobject_cast<QPushButton*>(visibleWidget(QStringLiteral("bOk")));
            if (!user || !password || !ok)
                return;
            step = 1;
            user->selectAll();
            QTest::keyClicks(user, login.section(u':', 0, 0));
            password->selectAll();
            QTest::keyClicks(password, login.section(u':', 1));
            QTest::mouseClick(ok, Qt::LeftButton);
        } else if (step == 1) {
            // At work: the login has gone and the navigation answers.
            if (visibleWidget(QStringLiteral("LoginForm")) || !visibleWidget(QStringLiteral("nbiOm")))
                return;
            step = 2;
            tell("inloggad");
            if (!openOm) {
                timer->stop();
                return;
            }
            // The click opens a modal dialog whose own event loop runs this timer on; a timer is not
            // run again while it is still in its own call, so the click comes from outside it.
            QWidget* om = visibleWidget(QStringLiteral("nbiOm"));
            QTimer::singleShot(0, om, [om] {
                QCursor::setPos(om->mapToGlobal(om->rect().center()));
                QTest::mouseMove(om);
                QTest::mouseClick(om, Qt::LeftButton);
            });
        } else if (QApplication::activeModalWidget()) {
            timer->stop();
            tell("dialog");
        }
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(lendAHand)
