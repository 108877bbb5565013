#pragma once

// Test doubles of the platform services.
