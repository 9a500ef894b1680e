#pragma once

// What the connectors' imports share: merging an accounting system's records into a company
// dataset by key, opening a company dataset afresh for one import, and lifting a dataset's filter
// for one import.

#include "db/ClientDataSet.h"
#include "vbFunc.h"
#include "log/DiagnosticLog.h"

#include <QHash>
#include <QStringList>

#include <functional>

namespace norvika::erp {

// The rows of a company dataset by their key (trimmed, upper-cased, joined), so that each record
// of the accounting system finds its row at once; a merge edits the row found or appends one.
class MergeIndex {
public:
    // exact: the key values compare as they stand, case and blanks included.
    MergeIndex(db::ClientDataSet& ds, QStringList fields, std::function<bool(db::ClientDataSet&)> accept = {},
               bool exact = false)
        : m_ds(ds), m_fields(std::move(fields)), m_exact(exact)
    {
        for (m_ds.First(); !m_ds.Eof(); m_ds.Next())
            if (!accept || accept(m_ds))
                m_rows.insert(rowKey(), m_ds.GetBookmark());
    }

    // Positions on the row of the key values, in edit state; false when it had to append one.
    bool EditOrAppend(const QStringList& values)
    {
        const QString k = join(values);
        const auto it = m_rows.constFind(k);
        if (it != m_rows.constEnd() && m_ds.BookmarkValid(*it)) {
            m_ds.GotoBookmark(*it);
            m_ds.Edit();
            return true;
        }
        m_ds.Append();
        m_pending = k;
        return false;
    }
    bool Find(const QStringList& values)
    {
        const auto it = m_rows.constFind(join(values));
        if (it == m_rows.constEnd() || !m_ds.BookmarkValid(*it))
            return false;
        m_ds.GotoBookmark(*it);
        return true;
    }
    void Post()
    {
        m_ds.Post();
        if (!m_pending.isNull())
            m_rows.insert(m_pending, m_ds.GetBookmark());
        m_pending = QString();
    }
    void Delete(const QStringList& values)
    {
        if (Find(values)) {
            m_ds.Delete();
            m_rows.remove(join(values));
        }
    }

private:
    QString join(const QStringList& values) const
    {
        QStringList keys;
        for (const QString& v : values)
            keys << (m_exact ? v : shared::TrimBlanks(v).toUpper());
        return keys.join(QChar(0x1F));
    }
    QString rowKey() const
    {
        QStringList values;
        for (const QString& f : m_fields)
            values << m_ds.FieldByName(f).AsString();
        return join(values);
    }

    db::ClientDataSet& m_ds;
    QStringList m_fields;
    bool m_exact = false;
    QHash<QString, db::Bookmark> m_rows;
    QString m_pending;
};

// Opens a company dataset afresh and closes it on every way out.
class OpenFresh {
public:
    explicit OpenFresh(db::ClientDataSet& ds)
        : m_ds(ds)
    {
        m_ds.Close();
        m_ds.Open();
    }
    ~OpenFresh()
    {
        try {
            m_ds.Close();
        } catch (...) {
            diag::caught(QStringLiteral("En importlista kunde inte stängas"));
        }
    }
    OpenFresh(const OpenFresh&) = delete;
    OpenFresh& operator=(const OpenFresh&) = delete;

private:
    db::ClientDataSet& m_ds;
};

// Shows every row of a company dataset for one import (the user's filter would hide rows the
// merge must find) and, on every way out, closes it and puts its filter back as it was.
class Unfiltered {
public:
    explicit Unfiltered(db::ClientDataSet& ds)
        : m_ds(ds), m_filtered(ds.Filtered())
    {
        m_ds.SetFiltered(false);
    }
    ~Unfiltered()
    {
        try {
            m_ds.Close();
            m_ds.SetFiltered(m_filtered);
        } catch (...) {
            diag::caught(QStringLiteral("En importlista kunde inte stängas"));
        }
    }
    Unfiltered(const Unfiltered&) = delete;
    Unfiltered& operator=(const Unfiltered&) = delete;

private:
    db::ClientDataSet& m_ds;
    bool m_filtered;
};

} // namespace norvika::erp
