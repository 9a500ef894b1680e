/*
 * Checks the support-session dialog and the web address it leads to. The dialog is driven through
 * its widgets: shown, filled in, hidden and shown again. The address comes from static methods
 * that combine the typed code with the remotesupporthost setting, so norvika.ini must be written
 * before they are called.
 */
#include "GoToAssistF.h"

#include "Msgdlg.h"
#include "core/Paths.h"
#include "AnsweringBoxes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using norvika::admin::TGoToAssistForm;

namespace {

class ScopedSupportHost {
public:
    // The file is closed when the constructor ends, so the setting is on disk before the test
    // reads it.
    explicit ScopedSupportHost(const QByteArray& host)
    {
        QDir().mkpath(platform::configDirectory());
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[system]\nremotesupporthost=" + host + "\n");
    }
    // Deletes the file instead of restoring earlier content.
    ~ScopedSupportHost() { QFile::remove(path()); }
    static QString path() { return QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini")); }
};

} // namespace

TEST(GoToAssistForm, CodeFieldStartsEmptyEachTime)
{
    TGoToAssistForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Online Support"));
    EXPECT_TRUE(form.bOk->isDefault());
    form.show();
    form.eKod->setText(QStringLiteral("123456789"));
    EXPECT_EQ(form.eKod->text(), QStringLiteral("123-456-789"));
    form.hide();
    form.show();
    // The two separators of the input mask are what remains of an empty code.
    EXPECT_EQ(form.eKod->text(), QStringLiteral("--"));
    EXPECT_FALSE(form.eKod->hasAcceptableInput());
    form.hide();
}

TEST(GoToAssistForm, SessionPageFromTheInstallationSetting)
{
    {
        ScopedSupportHost host("support.example.se");
        EXPECT_EQ(TGoToAssistForm::SessionPage(QStringLiteral("123-456-789")),
                  QUrl(QStringLiteral("https://support.example.se/123456789")));
        // A code without digits gives an empty URL even though a host is set.
        EXPECT_EQ(TGoToAssistForm::SessionPage(QStringLiteral("--")), QUrl());
    }
    {
        // A host with its own scheme and closing slash is kept as it is.
        ScopedSupportHost host("http://127.0.0.1:8080/session/");
        EXPECT_EQ(TGoToAssistForm::SessionPage(QStringLiteral("987654321")),
                  QUrl(QStringLiteral("http://127.0.0.1:8080/session/987654321")));
    }
}

TEST(GoToAssistForm, BlankHostSaysItIsNotConfigured)
{
    ScopedSupportHost host("");
    EXPECT_EQ(TGoToAssistForm::SessionPage(QStringLiteral("123-456-789")), QUrl());
    testenv::AnsweringBoxes answerer(shared::mbCancel);
    QStringList& boxes = answerer.texts;
    EXPECT_FALSE(TGoToAssistForm::OpenSessionPage(QStringLiteral("123-456-789")));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().contains(QStringLiteral("inte inställd")));
    EXPECT_TRUE(boxes.first().contains(QStringLiteral("remotesupporthost")));
}
