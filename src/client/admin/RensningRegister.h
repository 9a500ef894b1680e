#pragma once

// The register pages of the cleanup window: suppliers without invoices and inactive users
// without approvals, picked into a list and removed in one run of the session's transaction.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QPushButton;
class QTableWidget;

namespace norvika::data {
class TvbnData;
class TvbnLicenser;
}

namespace norvika::admin {

class TRensningGrundForm : public QWidget {
    Q_OBJECT
public:
    struct Column {
        QString Field;
        QString Caption;
        bool Listed = true;   // taken into the cleanup list
    };

    TRensningGrundForm(data::TvbnData& data, QWidget* parent = nullptr);

    // Whether a run may start (the window's backup confirmation).
    std::function<bool()> AskForBackup;

    QTableWidget* gRegister = nullptr;
    QTableWidget* gRensning = nullptr;
    QPushButton* bAdd = nullptr;
    QPushButton* bRemove = nullptr;
    QPushButton* bRensa = nullptr;
    QPushButton* bUppdatera = nullptr;

    void OpenRegister();
    void CloseRegister();
    bool RegisterOpen() const { return m_open; }
    // The keys of the register as shown (without the rows in the cleanup list), and of the list.
    QStringList RegisterKeys() const;
    QStringList ListKeys() const;
    // Moves the rows of these keys (any letter case) into the cleanup list, or back.
    void Add(const QStringList& keys);
    void Remove(const QStringList& keys);
    // "&Rensa": true when the run was committed.
    bool Rensa();

protected:
    void init();   // called by the derived pages once their columns are known
    virtual QString RegisterSql() const = 0;
    virtual QList<Column> Columns() const = 0;
    // Removes the list row's entry, in the session's transaction.
    virtual void RensaValda(const QVariantList& row) = 0;
    // Before the run's own questions; false ends it.
    virtual bool BeforeRun() { return true; }
    // After the run was committed, with the rows it removed.
    virtual void AfterCommit(const QList<QVariantList>& rows) { Q_UNUSED(rows); }
    // A register row drawn grey.
    virtual bool Grey(const QVariantList& row) const { Q_UNUSED(row); return false; }

    data::TvbnData& m_data;

private:
    void refreshGrids();
    int keyOf(const QVariantList& row) const;
    QStringList selectedKeys(QTableWidget* grid, const QList<QVariantList>& rows) const;
    QList<QVariantList> visibleRegister() const;

    QList<QVariantList> m_register;
    QList<QVariantList> m_list;
    bool m_open = false;
};

class TRensningLevForm : public TRensningGrundForm {
    Q_OBJECT
public:
    explicit TRensningLevForm(data::TvbnData& data, QWidget* parent = nullptr);

protected:
    QString RegisterSql() const override;
    QList<Column> Columns() const override;
    void RensaValda(const QVariantList& row) override;
    bool Grey(const QVariantList& row) const override;
};

class TRensningUserForm : public TRensningGrundForm {
    Q_OBJECT
public:
    explicit TRensningUserForm(data::TvbnData& data, QWidget* parent = nullptr);

    // The registry whose rights decide whether a login may go; nullptr: the program's.
    data::TvbnLicenser* Licenser = nullptr;
    QCheckBox* cbFbUser = nullptr;   // "Radera även användarkonton i Firebirdservern"

    // Users whose logins the last run removed.
    QStringList RemovedLogins;

protected:
    QString RegisterSql() const override;
    QList<Column> Columns() const override;
    void RensaValda(const QVariantList& row) override;
    bool BeforeRun() override;
    void AfterCommit(const QList<QVariantList>& rows) override;
};

} // namespace norvika::admin
