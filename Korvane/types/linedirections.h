#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqml.h>

class QTextDocument;

// Lays each line of a text area out in its own direction: a line with a right-to-left letter
// (Persian, Arabic, Hebrew) right to left, any other line with a left-to-right letter left to
// right, and a line of neither (digits, signs) as the area lays out its text. A text area takes
// one direction for all its lines from the first letter of its text, so a log that mixes
// Persian and Latin lines would otherwise show one of the two kinds mirrored.
class LineDirections : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The text area's textDocument.
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)

public:
    explicit LineDirections(QObject *parent = nullptr);

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);

    // The direction a line of this text takes.
    static Qt::LayoutDirection directionOf(QStringView line);

signals:
    void documentChanged();

private:
    void markLines(int position, int length);

    QPointer<QQuickTextDocument> m_document;
    QPointer<QTextDocument> m_text;
    QMetaObject::Connection m_changes;
    bool m_marking = false;
};
