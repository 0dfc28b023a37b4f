#pragma once
#include "imaging/pch.h"
#include <gtest/gtest.h>
