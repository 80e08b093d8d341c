#include "components/local_router.h"
#include <gtest/gtest.h>
