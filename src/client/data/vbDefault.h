#pragma once

// The settings store over the `defaults` table: a row (group, id, user) wins over the row
// (group, blank id, user), which wins over the caller's default. A blank user id is the
// company-wide value, stored as two spaces. The dataset is re-read when the last read is more
// than 60 seconds old.

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

namespace db {
class ClientDataSet;
}

namespace norvika::data {

class TvbDefault : public QObject {
    Q_OBJECT
public:
    explicit TvbDefault(QObject* AOwner = nullptr);
    // Open updates are dropped.
    ~TvbDefault() override;

    // The settings dataset (usually vbnData->cdsDefaults, or that of another company's data module).
    db::ClientDataSet* ClientDataSet() const { return FDataSet; }
    void SetClientDataSet(db::ClientDataSet* dataSet) { FDataSet = dataSet; }
    // True: every lookup finds nothing and the dataset is never touched.
    bool DoNotOpenDatabase() const { return FDoNotOpen; }
    void SetDoNotOpenDatabase(bool doNotOpen) { FDoNotOpen = doNotOpen; }
    // The value column of GetDefault and SaveDefault; "data" after creation.
    QString FieldDataName() const { return FFieldDataName; }
    void SetFieldDataName(const QString& name) { FFieldDataName = name; }
    // The clock of the 60-second re-read; the system clock when unset.
    std::function<QDateTime()> Clock;
    // When the dataset was last re-read (invalid: never).
    QDateTime Senast() const { return FSenast; }

    bool FindDefault(const QString& UserId, const QString& Grupp, const QString& Id);
    QString GetDefault(const QString& UserId, const QString& Grupp, const QString& Id, const QString& DefaultStr);
    QString GetDefaultText(const QString& UserId, const QString& Grupp, const QString& Id, const QString& DefaultStr);
    // As GetDefault; AStream receives the DATABINARY of the row that gave the value (empty when
    // no row did).
    QString GetDefaultBinary(const QString& UserId, const QString& Grupp, const QString& Id,
                             const QString& DefaultStr, QByteArray& AStream);
    void SaveDefault(const QString& UserId, const QString& grupp, const QString& id, const QString& value);
    void SaveDefaultText(const QString& UserId, const QString& grupp, const QString& id, const QString& value);
    // Text goes into TEXTER only when the row is created.
    void SaveDefaultBinary(const QString& UserId, const QString& grupp, const QString& id, const QString& value,
                           const QString& Text, const QByteArray& AStream);
    void DeleteDefault(const QString& UseriD, const QString& grupp, const QString& id);

    // A settings page's save as one unit of work. Between StartUpdates and CommitUpdates the
    // writes only go into the dataset; CommitUpdates applies them all to the server and commits
    // them together. When one of them is refused or the commit fails, none of them stays written:
    // the unit is rolled back, the dataset re-read and the error thrown. CancelUpdates (and the
    // destructor, with updates still open) drops them.
    void StartUpdates();
    void CommitUpdates();
    void CancelUpdates();
    bool InUpdates() const { return FInUpdates; }

private:
    db::ClientDataSet& dataSet() const;
    void refresh();
    // Positions on the row of the lookup rule's first or second step; false when neither exists.
    bool findByRule(const QString& UserId, const QString& Grupp, const QString& Id);
    void save(const QString& UserId, const QString& grupp, const QString& id, const QString& column,
              const QVariant& value);

    db::ClientDataSet* FDataSet = nullptr;
    QDateTime FSenast;
    bool FDoNotOpen = false;
    bool FInUpdates = false;
    QString FFieldDataName = QStringLiteral("data");
};

// The shared lookup rule and 60-second re-read, for TvbDefault and the Funkp procedures.
namespace defaults {
// Re-reads the dataset when stamp is invalid, in the future or more than 60 seconds before now
// (stamp := now), and opens it when it is closed.
void Reread(db::ClientDataSet& ds, QDateTime& stamp, const QDateTime& now, bool showHourglass);
// Finds (Grupp, Id, UserId) as the rule's first step; positions the dataset there.
bool FindRow(db::ClientDataSet& ds, const QString& UserId, const QString& Grupp, const QString& Id);
// The rule's first step, else its second; positions the dataset on the row that answers.
bool FindByRule(db::ClientDataSet& ds, const QString& UserId, const QString& Grupp, const QString& Id);
// Applies the dataset's changes and commits them as a unit of work of their own; a refused row
// or a failed commit rolls back, drops the changes and throws EmyException with the engine's text.
void ApplyAndCommit(db::ClientDataSet& ds);
// Writes column of the row (Grupp, Id, UserId), appending it when missing, and posts it.
void PostValue(db::ClientDataSet& ds, const QString& UserId, const QString& Grupp, const QString& Id,
               const QString& column, const QVariant& value);
// PostValue, then applied and committed.
void SaveValue(db::ClientDataSet& ds, const QString& UserId, const QString& Grupp, const QString& Id,
               const QString& column, const QVariant& value);
} // namespace defaults

} // namespace norvika::data
