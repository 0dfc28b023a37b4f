#pragma once
// Precompiled for every engine source: the heavy, stable headers only.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QVector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
