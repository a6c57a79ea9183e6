/*
 * Sets up the caller's parser, catches a value option left bare as the last word, then parses the
 * words and turns the first failure into a message.
 */
#include "platform/CommandLineWords.h"

namespace vt {

ParsedWords parseWords(QCommandLineParser& parser, const QList<QCommandLineOption>& options, const QStringList& words,
                       const QString& unknownWhat) {
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
  parser.addOptions(options);
  // An option that wants a value and is the last word has none.
  for (const QCommandLineOption& option : options) {
    if (option.valueName().isEmpty()) continue;
    for (const QString& name : option.names())
      if (!words.isEmpty() && words.last() == "--" + name) return {"--" + name + " " + option.description(), {}};
  }
  // parse() takes the first word for the program's name and skips it, so one is put in front.
  if (!parser.parse(QStringList{"vantelo"} + words)) {
    const QStringList unknown = parser.unknownOptionNames();
    // Only the first unknown option is named.
    if (!unknown.isEmpty()) return {unknownWhat + "--" + unknown.first(), {}};
    return {parser.errorText(), {}};
  }
  return {{}, parser.positionalArguments()};
}

}  // namespace vt
