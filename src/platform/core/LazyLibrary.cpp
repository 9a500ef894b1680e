/*
 * Opens a shared library on first need and looks up functions in it. load() and symbol() both go
 * through handle(), which searches, opens and remembers the library under the mutex. A failed
 * attempt leaves m_handle null, so the next call searches again.
 */
#include "LazyLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace platform {

LazyLibrary::LazyLibrary(QString fileName, QString description, bool ownModule)
    : m_fileName(std::move(fileName)), m_description(std::move(description)), m_ownModule(ownModule)
{
}

// The library stays loaded for the rest of the process: objects and threads it created may
// outlive any one user of it.
LazyLibrary::~LazyLibrary() = default;

QStringList LazyLibrary::moduleDirectories()
{
    QStringList folders;
    const QString fromEnv = qEnvironmentVariable("NORVIKA_MODULE_DIR");
    if (!fromEnv.isEmpty())
        folders << fromEnv;
    // applicationDirPath() needs the application object; before that exists this folder is left
    // out.
    if (QCoreApplication::instance())
        folders << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("modules"));
#ifdef NORVIKA_MODULE_BUILD_DIR
    folders << QStringLiteral(NORVIKA_MODULE_BUILD_DIR);
#endif
    return folders;
}

void* LazyLibrary::handle()
{
    // Held through the search and dlopen, so threads that arrive together share one attempt's
    // handle. The mutex is not recursive: callers must not hold it.
    std::lock_guard lock(m_mutex);
    if (m_handle)
        return m_handle;
    QString lastError;
    if (m_ownModule) {
        for (const QString& folder : moduleDirectories()) {
            const QString path = QDir(folder).filePath(m_fileName);
            if (!QFileInfo::exists(path))
                continue;
            // RTLD_NOW makes a module with unresolved functions fail here, where the next folder
            // can be tried, and not at its first call. RTLD_LOCAL keeps its symbols from serving
            // libraries loaded later.
            m_handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
            if (m_handle)
                return m_handle;
            lastError = QString::fromLocal8Bit(dlerror());
        }
        // Empty when no folder held the file. If a copy was found but did not open, the last
        // loader error is kept, as it tells more.
        if (lastError.isEmpty())
            lastError = QStringLiteral("%1 finns inte i %2").arg(m_fileName, moduleDirectories().join(QStringLiteral(", ")));
    } else {
        m_handle = dlopen(QFile::encodeName(m_fileName).constData(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle)
            return m_handle;
        lastError = QString::fromLocal8Bit(dlerror());
    }
    throw LazyLibraryError(QStringLiteral("Kunde inte läsa in %1 (%2)").arg(m_description, lastError).toStdString());
}

void LazyLibrary::load()
{
    handle();
}

bool LazyLibrary::isLoaded() const
{
    std::lock_guard lock(m_mutex);
    return m_handle != nullptr;
}

void* LazyLibrary::symbol(const char* name)
{
    void* library = handle();
    dlerror();
    void* found = dlsym(library, name);
    // A null address counts as missing, since callers turn the result into a function pointer.
    if (!found)
        throw LazyLibraryError(
            QStringLiteral("%1 saknar funktionen %2").arg(m_description, QString::fromLatin1(name)).toStdString());
    return found;
}

} // namespace platform
