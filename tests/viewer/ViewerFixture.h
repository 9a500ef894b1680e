#pragma once

// An installation with a company whose invoices carry pages (JPEG and PDF pictures), approval
// rows, notes and mails, and the viewer's data module pointed at it.

#include "../client/data/PictureTestSupport.h"

#include "DataNvM.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <memory>

namespace viewertest {

using datatest::execSql;
using datatest::kAdmin;
using datatest::kAdminPassword;
using norvika::viewer::TDataNv;
using picturetest::encoded;
using picturetest::pdfOf;
using picturetest::scannedPage;

inline const QString kPassword = QStringLiteral("Hemligt-7");

struct Company {
    fb::Target target;
    QString guid;

    QVariant value(const QString& sql, const QVariantList& values = {}) const
    {
        return datatest::queryValue(target, sql, values);
    }
    void exec(const QString& sql, const QVariantList& values = {}) const { execSql(target, sql, values); }

    void addSupplier(const QString& levNr = QStringLiteral("L1"), const QString& namn = QStringLiteral("Åkerlund & Söner AB")) const
    {
        exec(QStringLiteral("INSERT INTO leverantorer (levnr, namn) VALUES (?, ?)"), {levNr, namn});
    }
    void addInvoice(int nr, const QString& dokNr = {}, int authorised = 0, const QString& levNr = QStringLiteral("L1")) const
    {
        exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, status, doknr, authorised) VALUES (?, ?, 'psReceived', ?, ?)"),
             {nr, levNr, dokNr.isEmpty() ? QVariant() : QVariant(dokNr), authorised});
    }
    // A page picture of the invoice; returns its number.
    int addPicture(int invoice, int sida, const QByteArray& jpeg, const QByteArray& pdf = {}, int sidor = 0,
                   const QByteArray& miniature = {}) const
    {
        const int nr = value(QStringLiteral("SELECT GEN_ID(GEN_BILDER, 1) FROM rdb$database")).toInt();
        exec(QStringLiteral("INSERT INTO bilder (systemnr, sida, id, jpeg, pdf, sidor, status, miniature)"
                            " VALUES (?, ?, ?, ?, ?, ?, 'psReceived', ?)"),
             {nr, sida, QString::number(invoice), jpeg.isEmpty() ? QVariant() : QVariant(jpeg),
              pdf.isEmpty() ? QVariant() : QVariant(pdf), sidor, miniature.isEmpty() ? QVariant() : QVariant(miniature)});
        return nr;
    }
    void addAttest(int invoice, const QString& user, int typ, const QDateTime& tidpunkt, const QString& keyCode) const
    {
        exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode) VALUES (?, ?, ?, ?, ?)"),
             {user, invoice, typ, tidpunkt, keyCode.isEmpty() ? QVariant() : QVariant(keyCode)});
    }
    // A users row of the company with the three list rights given ("J"/"N").
    void addUser(const QString& user, const QString& admin, const QString& overforing, const QString& scanning) const
    {
        exec(QStringLiteral("INSERT INTO users (userid, namn, aktiv, administator, overforing, scanning) VALUES (?, ?, 'J', ?, ?, ?)"),
             {user, QStringLiteral("Namn ") + user, admin, overforing, scanning});
    }
};

class Installation : public datatest::Installation {
public:
    Company first() const { return {company(), result.companyGuid}; }
    // A login of the registry with rights in the first company and a users row there.
    void addViewerUser(const QString& user, const QString& admin, const QString& overforing, const QString& scanning)
    {
        addUser(user, kPassword, true, {result.companyGuid});
        first().addUser(user, admin, overforing, scanning);
    }
    void setExtra1(const QString& folder) const
    {
        execSql(system(), QStringLiteral("UPDATE companies SET extra1 = ? WHERE guid = ?"), {folder, result.companyGuid});
    }
};

// A data module of the installation, logged in to the first company as user.
inline std::unique_ptr<TDataNv> viewerData(const Installation& install, const QString& user = kAdmin,
                                           const QString& password = kAdminPassword, bool withCompany = true)
{
    auto data = std::make_unique<TDataNv>();
    data->sqlcDataSnap.setLocalDataFolder(install.folder());
    data->UserInformation.UserId = user;
    data->UserInformation.Password = password;
    data->Login(QString());
    if (withCompany) {
        data->SetDatabase(QString(), install.first().guid);
        data->LoginNAS();
    }
    return data;
}

inline QByteArray jpegPage(const QColor& colour = Qt::darkBlue)
{
    return encoded(scannedPage(colour, 100), "JPEG", 85);
}

} // namespace viewertest
