// Throws from a static method, for the tests of the pending exception's message.
public class Thrower {
  public static void fail() { throw new IllegalStateException("thrown on purpose"); }
  public static void bare() { throw new IllegalStateException(); }
}
