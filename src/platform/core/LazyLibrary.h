#pragma once

// Libraries that only some work needs (PDF, picture and network engines) are opened on first use
// instead of at program start: loading them all up front made the program take several times as
// long to show its login. A LazyLibrary opens one such library once, from any thread, and hands
// out its symbols; a missing library or symbol is a Swedish error, not a crash.

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace platform {

class LazyLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LazyLibrary {
public:
    // fileName: a system library by its versioned name ("libcurl.so.4"), found the way the
    // dynamic linker finds it, or one of the program's own modules ("libnorvika_pdfengine.so"),
    // found in moduleDirectories() only. description names it in error texts ("PDF-motorn").
    LazyLibrary(QString fileName, QString description, bool ownModule);
    ~LazyLibrary();
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // Opens the library on the first call; throws LazyLibraryError when it or the symbol is missing.
    void* symbol(const char* name);
    template <typename Function> Function* function(const char* name)
    {
        return reinterpret_cast<Function*>(symbol(name));
    }
    // Sets a function pointer to the symbol of that name.
    template <typename Pointer> void resolve(Pointer& target, const char* name)
    {
        target = reinterpret_cast<Pointer>(symbol(name));
    }
    // Opens the library now (e.g. ahead of need, from a worker thread).
    void load();
    bool isLoaded() const;

    // Where the program's own modules are looked for, in order: NORVIKA_MODULE_DIR, the folder
    // "modules" beside the program, the build's module folder. Never the working directory.
    static QStringList moduleDirectories();

private:
    void* handle();

    QString m_fileName;
    QString m_description;
    bool m_ownModule;
    mutable std::mutex m_mutex;
    void* m_handle = nullptr;
};

// A library's table of function pointers, filled by fill(library, table) on the first call.
// A failed fill (library or symbol missing) throws LazyLibraryError and is tried again on the
// next call, so a library installed meanwhile is then found. Each call site has its own table.
template <typename Table, typename Fill> const Table& functionTable(LazyLibrary& library, Fill&& fill)
{
    static std::unique_ptr<Table> table;
    static std::once_flag once;
    std::call_once(once, [&] {
        auto filled = std::make_unique<Table>();
        fill(library, *filled);
        table = std::move(filled);
    });
    return *table;
}

} // namespace platform
