#pragma once
#include "imaging/pch.h"
#include <QWidget>
#include <QtWidgets>
