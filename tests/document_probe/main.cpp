// Converts a picture with a Document alone: vt_document_probe IN OUT.png.
// Built to show that the document layer needs no widgets (its ldd is checked).
#include <QCoreApplication>
#include <cstdio>

#include "document/Document.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: vt_document_probe IN OUT.png\n");
    return 2;
  }
  vt::Document doc;
  doc.dontTakeSnapshot();
  const vt::Document::OpenResult opened = doc.open(QString::fromLocal8Bit(argv[1]));
  if (!opened.ok) {
    std::fprintf(stderr, "vt_document_probe: %s\n", opened.error.c_str());
    return 1;
  }
  const vt::Document::SaveResult saved = doc.save(vt::Document::Format::Png, QString::fromLocal8Bit(argv[2]), 90);
  if (!saved.ok) std::fprintf(stderr, "vt_document_probe: %s\n", qPrintable(saved.error));
  return saved.ok ? 0 : 1;
}
