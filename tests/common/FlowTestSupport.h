#pragma once

// What the tests that take one invoice through a whole flow share: the seeded company in the
// Swedish locale with no pictures and the supplier's bankgiro set, the Qt warnings said on the way,
// message boxes answered, and a scanned page with a QR payment code.

#include "TestCompany.h"
#include "../client/data/PictureTestSupport.h"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>

namespace flowtest {

// An A4 page at 150 dpi with caption at the top and payload as a QR code below.
inline QImage pageWithQr(const QString& payload, const QString& caption)
{
    QImage page(1240, 1754, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    p.drawImage(100, 1200, picturetest::qrImage(payload, 8));
    p.drawText(100, 100, caption);
    return page;
}

class FlowTest : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        exec(QStringLiteral("DELETE FROM bilder"));
        exec(QStringLiteral("UPDATE leverantorer SET bankgiro = '5050-1055' WHERE levnr = 'L100'"));
    }
    void TearDown() override
    {
        stopWatchingWarnings();
        exec(QStringLiteral("UPDATE leverantorer SET bankgiro = NULL WHERE levnr = 'L100'"));
        QLocale::setDefault(QLocale::c());
        CompanyTest::TearDown();
    }

    // Collects the Qt warnings from here on, until the test ends.
    void watchWarnings()
    {
        m_old = qInstallMessageHandler(&FlowTest::collect);
        m_watching = true;
        s_warnings.clear();
    }
    void stopWatchingWarnings()
    {
        if (m_watching)
            qInstallMessageHandler(m_old);
        m_watching = false;
    }
    static const QStringList& warnings() { return s_warnings; }

    QString stored(int nr, const char* column)
    {
        return value(QStringLiteral("SELECT %1 FROM levfakturor WHERE systemnr = ?").arg(QString::fromLatin1(column)), {nr}).toString().trimmed();
    }

    datatest::MessageBoxes boxes;
    QTemporaryDir dir;

private:
    static void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // The offscreen platform's own remark on window sizes is no warning about the program.
        if (type >= QtWarningMsg && !text.contains(QLatin1String("propagateSizeHints")))
            s_warnings << text;
    }

    QtMessageHandler m_old = nullptr;
    bool m_watching = false;
    static inline QStringList s_warnings;
};

} // namespace flowtest
