/*
 * Drives a log that is reached through free functions and keeps its state between calls, from
 * reading the settings to the text that ends up on disk. A test fills LogSettings, hands them to
 * configure, writes, calls flush and then reads the file back; without flush the last lines might
 * not be there yet. configure answers with a text, where an empty one means that it went well. The
 * log stays in force until shutdown, which the fixture calls after each test. The tests cover
 * defaults, masking of passwords and keys, rotation, and the cases where nothing may be written.
 */
#include "TestSupport.h"
#include "log/DiagnosticLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

class DiagnosticLog : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the log is shut down while its folder still
    // exists. After that QTemporaryDir can remove the folder with everything in it.
    void TearDown() override { diag::shutdown(); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(DiagnosticLog, SettingsComeFromTheLogSection)
{
    const QString ini = dir.filePath(QStringLiteral("norvika.ini"));
    // The escapes are the UTF-8 bytes of ö and ä, so the third key reads sökväg. Each escape ends
    // where it should because the letter after it, k or g, is no hexadecimal digit.
    testsupport::writeFile(ini, "[log]\naktiv=true\nfilnamn=spår\ns\xc3\xb6kv\xc3\xa4g=$(MyDocs)/loggar\nmaxsize=64\nmaxfiler=3\n");

    const diag::LogSettings s = diag::readLogSettings(ini);
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.fileName, QStringLiteral("spår"));
    // The folder is kept as written, with its placeholder. Replacing $(MyDocs) is left to
    // resolveFolder, which the last check of this block calls.
    EXPECT_EQ(s.folder, QStringLiteral("$(MyDocs)/loggar"));
    EXPECT_EQ(s.maxSizeKb, 64);
    EXPECT_EQ(s.maxFiles, 3);
    EXPECT_FALSE(diag::resolveFolder(s.folder).contains(QStringLiteral("$(")));

    // A missing ini file is no error: it gives a log that is switched off and has usable defaults
    // for the rest.
    const diag::LogSettings none = diag::readLogSettings(dir.filePath(QStringLiteral("saknas.ini")));
    EXPECT_FALSE(none.active);
    EXPECT_EQ(none.fileName, QStringLiteral("norvikalog"));
    EXPECT_EQ(none.maxSizeKb, 1024);
    EXPECT_EQ(none.maxFiles, 10);
}

TEST_F(DiagnosticLog, WritesTextButNeverSecrets)
{
    diag::LogSettings s;
    s.active = true;
    // This folder does not exist yet, so configure has to create it. No file name is set either,
    // which is why the default norvikalog is expected below.
    s.folder = dir.filePath(QStringLiteral("log"));
    ASSERT_EQ(diag::configure(s), QString());
    ASSERT_TRUE(diag::isActive());

    diag::enterMethod(QStringLiteral("LoadExternalRender"));
    diag::value(QStringLiteral("Leverantör"), QStringLiteral("Åkerlund & Söner"));
    // value goes by the name: both names contain "password", in different case and in different
    // places, and their values must not reach the file.
    diag::value(QStringLiteral("DSAuthenticationPassword"), QStringLiteral("hemligt1"));
    diag::value(QStringLiteral("smtp_password"), QStringLiteral("hemligt2"));
    // message has no name to go by, so the pairs inside the text must be recognised, first in a
    // query string and then in a connection string. The neighbouring pairs have to stay readable,
    // which the checks of licensnr and user_name make sure of.
    diag::message(QStringLiteral("URL = https://tolk.example/?nyckel=hemligt3&licensnr=4711&log=J"));
    diag::message(QStringLiteral("Anslutning: user_name=SYSDBA;password=hemligt4;lc_ctype=WIN1252"));
    diag::flush();

    const QString file = diag::currentFile();
    EXPECT_EQ(file, s.folder + QStringLiteral("/norvikalog.log"));
    const QString text = QString::fromUtf8(testsupport::readFile(file));
    EXPECT_TRUE(text.contains(QStringLiteral("LoadExternalRender")));
    EXPECT_TRUE(text.contains(QStringLiteral("Leverantör = Åkerlund & Söner")));
    EXPECT_TRUE(text.contains(QStringLiteral("licensnr=4711")));
    EXPECT_TRUE(text.contains(QStringLiteral("user_name=SYSDBA")));
    for (const char* secret : {"hemligt1", "hemligt2", "hemligt3", "hemligt4"})
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret;
}

TEST_F(DiagnosticLog, RotatesWithinTheConfiguredFiles)
{
    diag::LogSettings s;
    s.active = true;
    s.folder = dir.path();
    s.fileName = QStringLiteral("rot");
    s.maxSizeKb = 1;
    s.maxFiles = 3;
    ASSERT_EQ(diag::configure(s), QString());
    // Each line is about 40 characters, so 200 lines make some 8000 bytes before any line prefix.
    // Three files of 1 KB hold about 3000, so the oldest lines have to be thrown away for the
    // count to stay at three.
    for (int i = 0; i < 200; ++i)
        diag::message(QStringLiteral("rad %1 med lite text för att fylla filen").arg(i));
    diag::flush();
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("rot*")}, QDir::Files);
    EXPECT_EQ(files.size(), 3) << files.join(QLatin1Char(' ')).toStdString();
    for (const QString& f : files)
        EXPECT_LE(QFileInfo(dir.filePath(f)).size(), 1024 + 200);
}

TEST_F(DiagnosticLog, SwitchedOffWritesNothing)
{
    diag::LogSettings s;
    // active is left at its default. Configuring a log that is off still counts as success, so the
    // empty text alone does not tell that logging runs; isActive does.
    s.folder = dir.path();
    ASSERT_EQ(diag::configure(s), QString());
    EXPECT_FALSE(diag::isActive());
    diag::message(QStringLiteral("ingenting"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(DiagnosticLog, AFolderThatCannotBeMadeLeavesLoggingOff)
{
    // An ordinary file stands where a parent folder is needed. Creating a folder below it fails
    // for every user, whatever rights the test runs with.
    QFile blocker(dir.filePath(QStringLiteral("fil")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    diag::LogSettings s;
    s.active = true;
    s.folder = blocker.fileName() + QStringLiteral("/under");
    EXPECT_FALSE(diag::configure(s).isEmpty());
    EXPECT_FALSE(diag::isActive());
}

// A failure a caller goes on without still leaves its text in the log, whatever was thrown.
TEST_F(DiagnosticLog, AFailureLetPassIsWrittenWithItsText)
{
    diag::LogSettings s;
    s.active = true;
    s.folder = dir.filePath(QStringLiteral("log"));
    ASSERT_EQ(diag::configure(s), QString());

    try {
        throw std::runtime_error("Anslutningen bröts");
    } catch (...) {
        // caught is not given the exception, so it has to fetch the one being handled. That works
        // only inside a catch block.
        diag::caught(QStringLiteral("Stängningen av listan"));
    }
    try {
        // Something that is no std::exception has no text to fetch. The log then gets a fixed
        // phrase after the caller's words, so the failure is still visible.
        throw 17;
    } catch (...) {
        diag::caught(QStringLiteral("Ett tal"));
    }
    try {
        // Texts from exceptions pass through the same masking as ordinary messages: the user name
        // stays and the password goes.
        throw std::runtime_error("user_name=SYSDBA;password=hemligt5");
    } catch (const std::exception&) {
        diag::caught(QStringLiteral("Inloggningen"));
    }
    diag::flush();

    const QString text = QString::fromUtf8(testsupport::readFile(diag::currentFile()));
    EXPECT_TRUE(text.contains(QStringLiteral("warning: Stängningen av listan: Anslutningen bröts"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ett tal: undantag utan text")));
    EXPECT_TRUE(text.contains(QStringLiteral("Inloggningen: user_name=SYSDBA")));
    EXPECT_FALSE(text.contains(QStringLiteral("hemligt5")));
}
