#pragma once

// The startup item engine.
