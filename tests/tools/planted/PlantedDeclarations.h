// The system headers that the planted engine files reach, as an engine file reaches them through a header of
// another layer: the layer check cannot see them among the file's own includes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
