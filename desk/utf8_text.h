// Between the program's texts (UTF-8 in std::string, as the pipe, the record
// lines and the language files carry them) and Qt's QString.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace qv::desk {

inline QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace qv::desk
