#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/GbkText.h"

using namespace tolvane::platform;

TEST(GbkText, RoundTripsGbkAndBeyond) {
    struct Case { QString text; QByteArray bytes; };
    const Case cases[] = {
        {QStringLiteral("abc"), QByteArray("abc")},
        {QStringLiteral("时间到了"), QByteArray("\xca\xb1\xbc\xe4\xb5\xbd\xc1\xcb")},
        // Outside GBK: four-byte GB18030 sequences, still lossless.
        {QString::fromUtf8("\xf0\x9f\x98\x80"), QByteArray("\x94\x39\xfc\x36")},
        // A leading U+FEFF is text in a value, not a mark to drop.
        {QChar(0xFEFF) + QStringLiteral("ab"), QByteArray("\x84\x31\x95\x33" "ab")},
        {QString(QChar(0xFEFF)), QByteArray("\x84\x31\x95\x33")},
    };
    for (const Case& c : cases) {
        QByteArray bytes;
        ASSERT_TRUE(EncodeGbk(c.text, bytes)) << c.text.toStdString();
        EXPECT_EQ(bytes, c.bytes) << c.text.toStdString();
        QString back;
        ASSERT_TRUE(DecodeGbk(bytes, back));
        EXPECT_EQ(back, c.text);
    }
    EXPECT_EQ(GbkLength(QStringLiteral("闹钟ab")), 6);
}

TEST(GbkText, RefusesWhatCannotBeStoredFaithfully) {
    QByteArray bytes("x");
    EXPECT_FALSE(EncodeGbk(QString(QChar(0xD800)), bytes));  // lone surrogate
    EXPECT_TRUE(bytes.isEmpty());
    QString text = QStringLiteral("x");
    EXPECT_FALSE(DecodeGbk(QByteArray("\x81"), text));  // truncated double-byte character
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(FromGbk(QByteArray("a\x81")), QStringLiteral("a") + QChar(0xFFFD));
    EXPECT_EQ(FromGbk(QByteArray("a\x80" "b")), QString::fromUtf8("a€b"));  // the old GBK euro sign
}

// The header's list of unencodable characters is exactly what the encoder refuses, over every
// code point outside the surrogates. Blocks are encoded whole and only a refused block is
// split, so the whole range costs a few hundred conversions.
TEST(GbkText, UnencodableListIsExactlyWhatTheEncoderRefuses) {
    std::vector<CodePointRange> refused;
    const std::function<void(char32_t, char32_t)> probe = [&](char32_t first, char32_t last) {
        QString text;
        for (char32_t c = first; c <= last; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            text += QString::fromUcs4(&c, 1);
        }
        QByteArray bytes;
        if (text.isEmpty() || EncodeGbk(text, bytes)) return;
        if (first == last) {
            if (!refused.empty() && refused.back().last + 1 == first) refused.back().last = first;
            else refused.push_back({first, first});
            return;
        }
        const char32_t mid = first + (last - first) / 2;
        probe(first, mid);
        probe(mid + 1, last);
    };
    for (char32_t block = 0; block <= 0x10FFFF; block += 0x1000) probe(block, block + 0xFFF);

    ASSERT_EQ(refused.size(), std::size(kGbkUnencodable));
    for (size_t i = 0; i < refused.size(); ++i) {
        EXPECT_EQ(refused[i].first, kGbkUnencodable[i].first) << i;
        EXPECT_EQ(refused[i].last, kGbkUnencodable[i].last) << i;
    }
}
