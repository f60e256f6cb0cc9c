// A file written through Qt (a PDF writer) that knows whether it reached the disk whole. Qt's
// PDF writer goes on past a full disk without a word, and its end answers success over a
// cut-short file: the file remembers the first write that did not go through.
#pragma once

#include <QFile>

struct PdfFile : QFile {
  using QFile::QFile;
  bool failed = false;
  int why = 0;  // errno of the first write that failed
  qint64 writeData(const char* data, qint64 len) override;
};

// Closes f and says whether it is on disk whole: every write went through, the last buffer too,
// and the disk took it (a device such as a pipe takes no sync). errno tells why not.
bool pdffileclose(PdfFile* f);
