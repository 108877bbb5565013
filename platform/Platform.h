#pragma once

// The platform layer: one interface per service that the operating system gives, implemented for Linux in
// platform/linux and faked for tests in platform/fake.
