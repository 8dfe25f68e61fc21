#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

#include "db/DbError.h"

class CRecordset;

// One column of the current record, the way ADO's Field object exposes it.
class CField {
  public:
    CField(CRecordset* owner, int ordinal) : owner_(owner), ordinal_(ordinal) {}

    QString Name() const;
    int Ordinal() const { return ordinal_; }
    // Byte length of the value; 0 when the column holds nothing.
    qint64 ActualSize() const;
    // The first length bytes of the value (read from the database on each call).
    QByteArray GetChunk(qint64 length) const;
    // The first chunk written in an edit replaces the value, later ones are appended.
    void AppendChunk(const QByteArray& bytes);
    QVariant Value() const;
    void SetValue(const QVariant& value);

  private:
    CRecordset* owner_;
    int ordinal_;
};

class CFields {
  public:
    explicit CFields(CRecordset* owner) : owner_(owner) {}
    int Count() const;
    CField Item(int ordinal) const;
    CField Item(const QString& name) const;

  private:
    CRecordset* owner_;
};

// A client-side snapshot of the rows of one table (CAdoDatabase::OpenQuery): exact
// record count, 1-based positions, moves in both directions, and updates written back
// to the row each record came from, found by its identity (rowid). Columns of type
// BLOB (the photos) are not fetched with the snapshot: only their sizes are, and their
// bytes are read by row identity when a caller asks for them.
//
// A record set has no lock of its own: it belongs to the thread that uses it (a worker
// opens its own on its own connection).
//
// Every operation on a record set that is not open throws CDbError, as do moves past
// the end and field access without a current record.
class CRecordset {
  public:
    ~CRecordset();
    CRecordset(const CRecordset&) = delete;
    CRecordset& operator=(const CRecordset&) = delete;

    bool IsOpen() const;
    // ADO's EOF and BOF (the names EOF and BOF are macros of the C library).
    bool IsEOF() const;
    bool IsBOF() const;
    int RecordCount() const;
    // 1-based position of the current record; -2 before the first, -3 after the last.
    int AbsolutePosition() const;

    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();
    // Moves count records from the current one; landing just after the last record
    // (or just before the first) is allowed and sets EOF (BOF).
    void Move(int count);

    QVariant Collect(int ordinal) const;
    QVariant Collect(const QString& name) const;
    // The value as text: nothing gives the empty text, a text is unchanged, anything
    // else is converted to its text form.
    QString CollectText(int ordinal) const;
    QString CollectText(const QString& name) const;
    void SetCollect(int ordinal, const QVariant& value);

    // Fields act on the current record; reading them does not change the record set.
    CFields Fields() const { return CFields(const_cast<CRecordset*>(this)); }
    int FieldCount() const;

    void AddNew();
    // Stores the new or changed current record. On failure the pending changes are
    // dropped, the record keeps its stored values and CDbError is thrown.
    void Update();
    void CancelUpdate();
    bool EditPending() const;

    // Identity of the current record's row in its table (its rowid; 0 for a new record
    // not yet stored).
    qint64 RecordId() const;
    // How often a photo was stored in the current record's row before it was read (0
    // for a new record); a store compares it to find another station's photo.
    qint64 RecordRevision() const;
    // Reads the current record's row again (a pending edit is dropped). Throws CDbError
    // (kRowGone when the row was deleted).
    void RefreshRecord();
    // Moves to the record with that identity; false (and the position unchanged) when
    // the snapshot has none.
    bool MoveToRecordId(qint64 id);

    // Description of the failure when the record set is not open.
    QString OpenError() const;

    // What a record set holds; defined in the database folder's private RecordsetImpl.h.
    struct Impl;

  private:
    friend class CAdoDatabase;
    friend class CField;
    friend class CFields;
    explicit CRecordset(std::unique_ptr<Impl> impl);

    int ordinalOf(const QString& name) const;
    void requireOpen() const;
    void requireCurrent() const;
    void requireOrdinal(int ordinal) const;
    qint64 fieldSize(int ordinal) const;
    QByteArray fieldBytes(int ordinal, qint64 length) const;
    void appendChunk(int ordinal, const QByteArray& bytes);
    QString fieldName(int ordinal) const;

    std::unique_ptr<Impl> d;
};

using RecordsetPtr = std::shared_ptr<CRecordset>;

// The text form of a column value (see CRecordset::CollectText).
QString ValueText(const QVariant& value);
