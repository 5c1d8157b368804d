#include "ui/GbkLengthValidator.h"

#include "platform/GbkText.h"

namespace tolvane::ui {

QValidator::State GbkLengthValidator::validate(QString& input, int& pos) const {
    QByteArray bytes;
    // Text the files cannot hold (a lone surrogate from an input method) counts no bytes;
    // it is refused rather than let past the limit.
    if (!platform::EncodeGbk(input, bytes)) return Invalid;
    if (bytes.size() <= maxBytes_) return Acceptable;
    // Too long: keep what comes before the cursor (the text typed or pasted just now ends
    // there) only as far as it fits beside what follows the cursor, as a length limit
    // would cut a paste, instead of refusing the paste whole.
    pos = qBound(0, pos, static_cast<int>(input.size()));
    const QString tail = input.mid(pos);
    int used = platform::GbkLength(tail);
    if (used > maxBytes_) return Invalid;
    int kept = 0;
    while (kept < pos) {
        const int n = input.at(kept).isHighSurrogate() && kept + 1 < pos ? 2 : 1;
        const int size = platform::GbkLength(input.mid(kept, n));
        if (used + size > maxBytes_) break;
        used += size;
        kept += n;
    }
    input = input.left(kept) + tail;
    pos = kept;
    return Acceptable;
}

}  // namespace tolvane::ui
