#pragma once

// Loading an accounting library stand-in (tests/peers) for a test: its test entry points
// <prefix>Control, <prefix>Exec and <prefix>Query, on one file of its SQLite data.

#include "vbFunc.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace peertest {

// Keeps one library file loaded for the test's lifetime, so that its controls survive the
// connector's own loading and unloading (a handle of its own, counted by the system loader apart
// from the connector's). The stand-in is reset when loaded and again when let go.
class PeerLibrary {
public:
    PeerLibrary(const QString& file, const QByteArray& prefix)
        : m_handle(dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL))
    {
        if (!m_handle) {
            ADD_FAILURE() << dlerror();
            return;
        }
        m_control = reinterpret_cast<Control>(symbol(prefix + "Control"));
        m_exec = reinterpret_cast<Exec>(symbol(prefix + "Exec"));
        m_query = reinterpret_cast<Query>(symbol(prefix + "Query"));
        control("reset", {});
    }
    ~PeerLibrary()
    {
        if (!m_handle)
            return;
        control("reset", {});
        dlclose(m_handle);
    }
    PeerLibrary(const PeerLibrary&) = delete;
    PeerLibrary& operator=(const PeerLibrary&) = delete;

    void* symbol(const QByteArray& name) const { return m_handle ? dlsym(m_handle, name.constData()) : nullptr; }

protected:
    void control(const char* key, const QByteArray& value) const { ASSERT_EQ(m_control(key, value.constData()), 0) << key; }
    // SQL in the library's code page on file; 0 when it ran.
    int exec(const QString& file, const QString& sql) const
    {
        return m_exec(QFile::encodeName(file).constData(), shared::ToWindows1252(sql).constData());
    }
    // The statement's answer as the stand-in writes it, at most size - 1 bytes of it.
    QString query(const QString& file, const QString& sql, int size) const
    {
        QByteArray buffer(size, '\0');
        m_query(QFile::encodeName(file).constData(), shared::ToWindows1252(sql).constData(), buffer.data(), size);
        return shared::FromWindows1252(QByteArray(buffer.constData()));
    }

private:
    using Control = int (*)(const char*, const char*);
    using Exec = int (*)(const char*, const char*);
    using Query = int (*)(const char*, const char*, char*, int);
    void* m_handle = nullptr;
    Control m_control = nullptr;
    Exec m_exec = nullptr;
    Query m_query = nullptr;
};

} // namespace peertest
