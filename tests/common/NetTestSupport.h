#pragma once

// Small helpers for tests of network code.

#include "net/NetError.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>

namespace testenv {

// Runs fn and returns the NetError it threw; records a test failure when it threw none.
inline net::NetError expectNetError(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const net::NetError& error) {
        return error;
    }
    ADD_FAILURE() << "no NetError thrown";
    return net::NetError(net::NetError::Kind::Other, {});
}

// A loopback port that nothing listens on (it was free a moment ago).
inline quint16 closedLocalPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// The whole file, or "<missing>" when it cannot be read.
inline QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace testenv
