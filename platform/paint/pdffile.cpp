/*
 * Keeps the errno of the first short write, so that closing, which flushes, syncs and then closes,
 * can report it.
 */
#include "platform/paint/pdffile.h"

#include <unistd.h>

#include <cerrno>

qint64 PdfFile::writeData(const char* data, qint64 len) {
  errno = 0;
  qint64 n = QFile::writeData(data, len);
  if (n != len && !failed) failed = true, why = errno ? errno : EIO;
  return n;
}

bool pdffileclose(PdfFile* f) {
  errno = 0;
  const bool flushed = !f->failed && f->flush();
  const int fe = errno;  // the buffer's last write, which the file's own error does not keep
  bool ok = flushed && f->error() == QFileDevice::NoError;
  // The first failed write outranks the flush; EIO stands in when neither left an errno, so
  // failure never reports 0.
  int e = ok ? 0 : f->why ? f->why : fe ? fe : EIO;
  if (ok && f->handle() >= 0 && fsync(f->handle()) != 0 && errno != EINVAL && errno != EROFS)
    ok = false, e = errno;
  f->close();
  if (ok && f->error() != QFileDevice::NoError) ok = false, e = EIO;
  // Set last, since close() may change errno.
  errno = e;
  return ok;
}
