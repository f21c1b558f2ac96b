/* dented: pushes the surface in by a turbulent pattern. */
displacement dented(float Km = 1, frequency = 2; string space = "shader";
                    point offset = point "shader" (0, 0, -0.5))
{
    point Psh = transform(space, P) * frequency + offset;
    float magnitude = 0, size = 1;
    float i;
    for (i = 0; i < 6; i += 1) {
        magnitude += abs(.5 - noise(Psh * size)) / size;
        size *= 2;
    }
    P = P - Km * magnitude * normalize(N);
    N = calculatenormal(P);
}
