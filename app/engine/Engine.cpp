#include "app/engine/Engine.h"
