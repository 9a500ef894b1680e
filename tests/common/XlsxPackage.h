#pragma once

// Reading back a written .xlsx workbook from the package itself: one member of the zip archive,
// and the texts and values of a sheet's cells.

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <zip.h>

namespace xlsxtest {

// One member of the workbook's package; empty when it cannot be read.
inline QByteArray packageMember(const QString& file, const char* member)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    QByteArray data;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive, member, 0, &stat) == 0) {
        if (zip_file_t* f = zip_fopen(archive, member, 0)) {
            data.resize(static_cast<qsizetype>(stat.size));
            if (zip_fread(f, data.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
                data.clear();
            zip_fclose(f);
        }
    }
    zip_close(archive);
    return data;
}

// The texts and values of the sheet's cells, row by row, in the order they stand.
inline QStringList cellTexts(const QByteArray& sheet)
{
    QStringList texts;
    static const QRegularExpression cell(QStringLiteral("<(?:t|v)(?: [^>]*)?>([^<]*)</(?:t|v)>"));
    for (const auto& m : cell.globalMatch(QString::fromUtf8(sheet)))
        texts << m.captured(1);
    return texts;
}

} // namespace xlsxtest
