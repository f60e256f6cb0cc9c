#include "platform/java/jvm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

TEST(JvmText, SizesAndFlags) {
  const struct { const char* text; long size; } sizes[] = {
      {"64k", 65536}, {"2M", 2048000}, {"0x100", 256}, {"010", 8}, {"12", 12}, {"", 0}};
  for (auto& c : sizes) EXPECT_EQ(jvmsize(c.text), c.size) << c.text;

  const struct { const char* text; std::vector<std::string> opts; } flags[] = {
      {"-Xmx64m -Dzel.a=1", {"-Xmx64m", "-Dzel.a=1"}},
      {" -Xss1m\t -Dzel.a=x y  ", {"-Xss1m", "-Dzel.a=x y"}},  // inner blanks stay
      {"  ", {}},
      {"-Xss1m", {"-Xss1m"}},
      {"", {}},
      {"-Dp=x-y", {"-Dp=x", "-y"}},  // every '-' starts an option
  };
  for (auto& c : flags) EXPECT_EQ(jvmflags(c.text), c.opts) << c.text;
}

TEST(JvmText, ClassPathFoldersAddTheirArchives) {
  char tmpl[] = "/tmp/zelcpXXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  std::string dir = tmpl, empty = dir + "/empty";
  mkdir(empty.c_str(), 0700);
  for (const char* f : {"a.jar", "b.ZIP", "c.txt"}) std::ofstream(dir + "/" + f) << "x";
  EXPECT_EQ(cpexpand(dir + "::" + empty + ":" + dir + "/none"),
            dir + ":" + dir + "/a.jar:" + dir + "/b.ZIP:" + empty + ":" + dir + "/none");
  EXPECT_EQ(cpexpand(""), "");
  std::string cmd = "rm -rf '" + dir + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
}

// The VM's threads cannot be stopped for the leak check at exit: a process that started the VM
// ends before that check, with the tests' verdict.
static void endquick() { _exit(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1); }

TEST(Jvm, StartsOnceAndGivesExceptionMessages) {
  atexit(endquick);
  JvmSetup s;
  s.classpath = ZEL_TEST_CLASSES;
  // Options as a settings line holds them, blanks between: the VM takes each one.
  s.flags = "-Xmx64m  -Dzel.flag=on\t";
  std::string why;
  ASSERT_EQ(jvmopen(s, &why), 1) << why;
  EXPECT_NE(jvmlibpath().find("libjvm.so"), std::string::npos);
  JNIEnv* env = jvmenv();
  ASSERT_EQ(jvmopen(s, &why), 1);
  EXPECT_EQ(jvmenv(), env);
  EXPECT_EQ(jvmexcmsg(env), "");  // nothing pending

  jclass sys = env->FindClass("java/lang/System");
  ASSERT_TRUE(sys);
  jmethodID get = env->GetStaticMethodID(sys, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
  auto prop = static_cast<jstring>(env->CallStaticObjectMethod(sys, get, env->NewStringUTF("zel.flag")));
  ASSERT_TRUE(prop);
  const char* v = env->GetStringUTFChars(prop, nullptr);
  EXPECT_STREQ(v, "on");
  env->ReleaseStringUTFChars(prop, v);

  jclass c = env->FindClass("Thrower");
  ASSERT_TRUE(c);
  const struct { const char* method; const char* msg; } cases[] = {
      {"fail", "thrown on purpose"}, {"bare", "java.lang.IllegalStateException"}};
  for (auto& k : cases) {
    env->CallStaticVoidMethod(c, env->GetStaticMethodID(c, k.method, "()V"));
    EXPECT_EQ(jvmexcmsg(env), k.msg);
    EXPECT_FALSE(env->ExceptionCheck());
  }
  // A missing class leaves a NoClassDefFoundError naming it.
  EXPECT_FALSE(env->FindClass("no/such/Klass"));
  EXPECT_NE(jvmexcmsg(env).find("no/such/Klass"), std::string::npos);
}
