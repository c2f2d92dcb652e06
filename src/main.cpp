// Entry point: the process exits with the code the application core returns.
#ifdef FQ_HAVE_APP
#include "app/app.h"

int main(int argc, char** argv) { return fq::app::Run(argc, argv); }
#else
#include <cstdio>

#include "version/version.h"

int main() {
  std::printf("fernquill %s\n", fq::version::Current().Version.c_str());
  return 0;
}
#endif
