#pragma once

#include <QString>

// What a network failure reported by another program (Node's error codes, fetch's words) comes to, in a few
// Chinese words: "找不到服务器地址", "连接被拒绝", "连接超时", "安全连接失败（证书无效或不受信任）" or
// "网络连接失败"; "" when the text names no network failure.
QString networkFailureWords(const QString &text);
