// The one way the program's command lines are read: a QCommandLineParser
// with long options only (a single dash is a long option too, as Qt's own
// -platform is), options allowed after the file names, and the errors said
// in our words.
#pragma once
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

namespace vt {

struct ParsedWords {
  QString error;  // empty when the words parsed
  QStringList positional;
};

// Parses `words` (without the program's name) with `options` added to
// `parser`. An option that needs a value and has none says "--NAME " and its
// description; an unknown one says unknownWhat and "--NAME".
ParsedWords parseWords(QCommandLineParser& parser, const QList<QCommandLineOption>& options, const QStringList& words,
                       const QString& unknownWhat);

}  // namespace vt
