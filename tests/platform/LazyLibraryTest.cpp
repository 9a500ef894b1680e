/*
 * Exercises a shared library that is opened late: constructing the object opens nothing, the first
 * symbol lookup or an explicit load does, and failures arrive as LazyLibraryError with Swedish
 * text. The tests pass false as the third argument for system libraries and true for an own
 * module, which is sought in the module folders. Every test builds its own objects, so no loaded
 * state passes between them.
 */
#include "core/LazyLibrary.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QDir>
#include <QFile>

#include <cmath>
#include <thread>
#include <vector>

using platform::LazyLibrary;
using platform::LazyLibraryError;

TEST(LazyLibraryTest, OpensOnFirstUseAndResolvesFromManyThreads)
{
    LazyLibrary math(QStringLiteral("libm.so.6"), QStringLiteral("matematikbiblioteket"), false);
    EXPECT_FALSE(math.isLoaded());
    std::vector<std::thread> threads;
    // Sized before the threads start, so they write to separate elements of a vector that never
    // reallocates and need no lock.
    std::vector<double> results(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { results[i] = math.function<double(double)>("sqrt")(i * i); });
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(math.isLoaded());
    for (int i = 0; i < 8; ++i)
        EXPECT_DOUBLE_EQ(results[i], i);
}

TEST(LazyLibraryTest, MissingLibrariesAndSymbolsAreSwedishErrors)
{
    LazyLibrary missing(QStringLiteral("libfinnsinte.so.9"), QStringLiteral("testmotorn"), false);
    try {
        missing.symbol("x");
        FAIL() << "no error";
    } catch (const LazyLibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("Kunde inte läsa in testmotorn"), std::string::npos) << e.what();
    }
    LazyLibrary math(QStringLiteral("libm.so.6"), QStringLiteral("matematikbiblioteket"), false);
    try {
        math.symbol("finns_inte_alls");
        FAIL() << "no error";
    } catch (const LazyLibraryError& e) {
        EXPECT_STREQ(e.what(), "matematikbiblioteket saknar funktionen finns_inte_alls");
    }
}

TEST(LazyLibraryTest, OwnModulesAreSoughtOnlyInTheModuleFolders)
{
    // A file of the module's name in the working directory is never opened.
    QTemporaryDir dir;
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QFile bogus(dir.filePath(QStringLiteral("libnorvika_saknas.so")));
    ASSERT_TRUE(bogus.open(QIODevice::WriteOnly));
    bogus.close();
    LazyLibrary module(QStringLiteral("libnorvika_saknas.so"), QStringLiteral("testmodulen"), true);
    try {
        module.load();
        // ADD_FAILURE lets the test run on, where FAIL would return and leave the whole process in
        // the temporary directory.
        ADD_FAILURE() << "no error";
    } catch (const LazyLibraryError& e) {
        // The text tells the two outcomes apart: opening the empty file would fail as well, but
        // not with a message that it does not exist.
        EXPECT_NE(std::string(e.what()).find("libnorvika_saknas.so finns inte i"), std::string::npos) << e.what();
    }
    QDir::setCurrent(cwd);
    EXPECT_FALSE(LazyLibrary::moduleDirectories().contains(dir.path()));
}
