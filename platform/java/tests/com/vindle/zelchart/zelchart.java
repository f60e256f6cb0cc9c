package com.vindle.zelchart;

import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import javax.imageio.ImageIO;

// The tests' stand-in for the chart program: records its arguments on one line, separated by
// '|' (and, when the property zeltest is set, "zeltest=" and its value after them), in the file
// that ZEL_TEST_RECORD names, and writes a picture of the description's SIZE
// line in pixels: EPS for the type "eps", GIF for "gif", else PNG. A description without a SIZE
// line makes it throw; as a program it then ends with status 3. When ZEL_TEST_JUNK is set, the
// picture holds its value and nothing else, whatever the type.
public class zelchart {
  public static void main(String[] args) throws IOException {
    System.setProperty("java.awt.headless", "true");
    String rec = System.getenv("ZEL_TEST_RECORD");
    if (rec != null) {
      try (PrintWriter w = new PrintWriter(new FileOutputStream(rec, true), false, StandardCharsets.UTF_8)) {
        String prop = System.getProperty("zeltest");
        w.println(String.join("|", args) + (prop != null ? "|zeltest=" + prop : ""));
      }
    }
    int w = 0, h = 0;
    for (String line : Files.readAllLines(Paths.get(args[0]), StandardCharsets.ISO_8859_1)) {
      if (line.startsWith("SIZE ")) {
        String[] v = line.substring(5).trim().split(",");
        w = Integer.parseInt(v[0]);
        h = Integer.parseInt(v[1]);
      }
    }
    if (w <= 0 || h <= 0) {
      if (args.length < 3) {
        System.err.println("no SIZE line in " + args[0]);
        System.exit(3);
      }
      throw new IllegalArgumentException("no SIZE line in " + args[0]);
    }
    String junk = System.getenv("ZEL_TEST_JUNK");
    if (junk != null) {
      Files.write(Paths.get(args[1]), junk.getBytes(StandardCharsets.ISO_8859_1));
      return;
    }
    String type = args.length > 2 ? args[2] : "png";
    if (type.equals("eps")) {
      try (PrintWriter p = new PrintWriter(args[1], StandardCharsets.US_ASCII)) {
        p.print("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 " + w + " " + h + "\n"
                + "0 0 1 setrgbcolor 0 0 " + w + " " + h + " rectfill\n%%EOF\n");
      }
      return;
    }
    BufferedImage img = new BufferedImage(w, h, BufferedImage.TYPE_INT_RGB);
    Graphics2D g = img.createGraphics();
    g.setColor(Color.WHITE);
    g.fillRect(0, 0, w, h);
    g.setColor(Color.BLUE);
    g.fillRect(w / 4, h / 4, w / 2, h / 2);
    g.dispose();
    ImageIO.write(img, type.equals("gif") ? "gif" : "png", new File(args[1]));
  }
}
