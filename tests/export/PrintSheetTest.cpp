#include <gtest/gtest.h>

#include "export/PrintSheet.h"
