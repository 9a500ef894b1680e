#pragma once

// What the import tests share: the seeded company with suppliers that carry bankgiro, plusgiro,
// VAT numbers and search keys, the interpretation service's requests as the local HTTP server
// matches them, PDF files, and an answerer that records every message box.

#include "LocalHttpServer.h"
#include "Msgdlg.h"
#include "TestCompany.h"
#include "Tolkat.h"
#include "vbFunc.h"

#include "net/UrlBuilder.h"
#include "AnsweringBoxes.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>

#include <optional>

namespace importtest {

using Items = QList<QPair<QString, QString>>;

inline const QString kAccessKey = QStringLiteral("4711081542abcdefghijklmnopqrstuvwxyz");
inline const QString kSerial = QStringLiteral("K-100");
inline const QString kTolkId = QStringLiteral("1234");

// A small one-page (or more) PDF with a line of text.
inline QByteArray pdfBytes(const QString& text = QStringLiteral("Faktura"), int pages = 1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter p(&writer);
    for (int i = 1; i <= pages; ++i) {
        if (i > 1)
            writer.newPage();
        p.drawText(QPoint(50, 50), QStringLiteral("%1 sida %2").arg(text).arg(i));
    }
    p.end();
    return bytes;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write test file");
    f.write(bytes);
}

// The query of a service request: the three leading keys and the request's own.
inline QString serviceQuery(const Items& own)
{
    net::UrlBuilder url{QString()};
    url.addQuery(QStringLiteral("nyckel"), kAccessKey)
        .addQuery(QStringLiteral("licensnr"), kSerial)
        .addQuery(QStringLiteral("bgnr"), kTolkId);
    for (const auto& [k, v] : own)
        url.addQuery(k, v);
    return url.toString().mid(1);
}

// Records every message box and answers it: Yes, else OK, else Cancel.
struct Boxes : testenv::AnsweringBoxes {
    Boxes() : AnsweringBoxes(QList<shared::TMsgDlgBtn>{shared::mbYes, shared::mbOK, shared::mbCancel}) {}
};

class ImportTest : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        companytest::CompanyTest::SetUp();
        exec(QStringLiteral("DELETE FROM import"));
        exec(QStringLiteral("DELETE FROM bilder"));
        // Numbers the supplier search looks at.
        exec(QStringLiteral("UPDATE leverantorer SET bankgiro = '5050-1055', plusgiro = NULL, vatno = 'SE556000000101',"
                            " levnyckel = 'KONTOR1' WHERE levnr = 'L100'"));
        exec(QStringLiteral("UPDATE leverantorer SET bankgiro = '123-4567', plusgiro = NULL, vatno = NULL, levnyckel = NULL"
                            " WHERE levnr = 'L200'"));
        exec(QStringLiteral("UPDATE leverantorer SET bankgiro = NULL, plusgiro = '1234567', vatno = 'DE811111111',"
                            " levnyckel = NULL WHERE levnr = 'L300'"));
        exec(QStringLiteral("UPDATE leverantorer SET bankgiro = NULL, plusgiro = NULL, vatno = NULL, levnyckel = NULL"
                            " WHERE levnr = 'L400'"));
        setting(QStringLiteral("tolkbgc"), kTolkId);
    }
};

} // namespace importtest
