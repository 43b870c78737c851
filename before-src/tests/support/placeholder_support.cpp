// Keeps the test support library non-empty; shared fixture helpers join it.
namespace testsupport {}
