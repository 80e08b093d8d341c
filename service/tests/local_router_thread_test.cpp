#include "service/local_router_thread.h"
#include <gtest/gtest.h>
