package com.calvex.lpf;

import java.io.FileOutputStream;
import java.io.IOException;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;

// The tests' stand-in for the HTML converter: records its arguments, one a line, in the file
// that ZEL_TEST_RECORD names and writes a page next to the LPF file (or to -target:). An
// argument "fail" makes it throw; as a program it then ends with status 3.
public class LPFMain {
  public static void ehtml(String[] args) throws IOException {
    String rec = System.getenv("ZEL_TEST_RECORD");
    if (rec != null) {
      try (PrintWriter w = new PrintWriter(new FileOutputStream(rec, true), false, StandardCharsets.UTF_8)) {
        w.println("args " + args.length);
        for (String a : args) w.println(a);
      }
    }
    String out = args.length > 0 ? args[0].replaceAll("\\.[^./]*$", "") + ".htm" : "page.htm";
    for (String a : args) {
      if (a.equals("fail")) throw new IllegalArgumentException("the report cannot be converted");
      if (a.startsWith("-target:")) out = a.substring(8).replaceAll("\\.[^./]*$", "") + ".htm";
    }
    try (PrintWriter w = new PrintWriter(out, StandardCharsets.UTF_8)) {
      w.println("<html><body><p>" + (args.length > 0 ? args[0] : "") + "</p></body></html>");
    }
  }

  public static void main(String[] args) {
    try {
      ehtml(args);
    } catch (Exception e) {
      System.err.println(e.getMessage());
      System.exit(3);
    }
  }
}
