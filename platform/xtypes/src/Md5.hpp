#pragma once

#include "xtypes/Md5.hpp"
