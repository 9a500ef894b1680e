/*
 * Keeps supplier numbers by file name and content hash, and hands a number out once.
 * RememberSupplier appends a row with the number in upper case; TakeRememberedSupplier looks for
 * the same name, in any case, with the same hash, and removes the row it uses.
 */
#include "FailedImportMemory.h"

#include "db/ClientDataSet.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace norvika::import {

namespace {

// SHA-256 of the content in hex; empty when the file cannot be opened or read, which the lookup
// treats as no match.
QString contentHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

void RememberSupplier(db::ClientDataSet& memory, const QString& xmlPath, const QString& levNr)
{
    memory.Append();
    memory.FieldByName(QStringLiteral("filename")).SetAsString(QFileInfo(xmlPath).fileName());
    memory.FieldByName(QStringLiteral("innehall")).SetAsString(contentHash(xmlPath));
    memory.FieldByName(QStringLiteral("levnr")).SetAsString(levNr.trimmed().toUpper());
    memory.Post();
}

QString TakeRememberedSupplier(db::ClientDataSet& memory, const QString& xmlPath)
{
    if (memory.IsEmpty())
        return {};
    const QString name = QFileInfo(xmlPath).fileName();
    const QString hash = contentHash(xmlPath);
    // A file that cannot be read is not known: a number is never given to another invoice.
    if (hash.isEmpty())
        return {};
    for (memory.First(); !memory.Eof(); memory.Next()) {
        if (memory.FieldByName(QStringLiteral("filename")).AsString().compare(name, Qt::CaseInsensitive) != 0
            || memory.FieldByName(QStringLiteral("innehall")).AsString() != hash)
            continue;
        const QString levNr = memory.FieldByName(QStringLiteral("levnr")).AsString().trimmed().toUpper();
        // The number is read before the row is deleted, as the cursor then leaves it.
        memory.Delete();
        return levNr;
    }
    return {};
}

} // namespace norvika::import
