#pragma once

#include <QDate>
#include <QString>

// The main window's caption for `today`: "Tarvik备忘录 2.0 2024-05-17 星期五".
QString windowCaption(const QDate& today);
