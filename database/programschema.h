#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace Db {

// The schema objects this program makes, and a file's schema compared with them. A backup is
// outside input: a trigger, view or index of its own would run or act inside the live database
// after a restore, and a table's text can carry expressions of its own too (a generated column,
// a default, a check, a conflict clause). So before a restore trusts a file, every object the
// file holds must be one that the program's own schema steps make:
// - triggers, views and indexes with the same name, table and statement text;
// - tables of the same name whose columns and constraints each are the program's own, any of
//   them may be missing (an older file gets them from the schema steps after the restore). The
//   differences a column may have are a missing NOT NULL and a plain default (none, NULL, a
//   number or an empty text) where the program writes another one: older builds wrote columns
//   so, and neither puts text into a row nor acts on one;
// - indexes that the schema steps drop (made by older builds), whatever their text.
// Texts are compared token by token, so spacing, comments and the letter case of keywords do
// not count; quoted names and literals count exactly.
class ProgramSchema
{
public:
    // Runs every schema step of the program (the core step with the shop's, the steps of the
    // libraries above installed with Schema::setLaterSchemaSteps, the operator account's table)
    // in a fresh database in memory and keeps what they made. False, with *error, when a step
    // failed.
    bool build(QString *error);
    // Why the file's schema holds something the program does not make (a Persian sentence
    // naming the object); empty when it holds nothing else. A schema that cannot be read is
    // reported in *readError instead.
    QString foreignObject(const QString &path, QString *readError) const;

    // The statement's tokens as compared: keywords and bare names in capitals, literals and
    // quoted names as written, no spaces or comments.
    static QStringList tokens(const QString &sql);

private:
    struct Object
    {
        QString type;
        QString table;
        QString sql;
    };
    // By name, lower-cased (SQLite's names ignore the letter case).
    QHash<QString, Object> m_objects;
    QSet<QString> m_droppedIndexes;
};

} // namespace Db
