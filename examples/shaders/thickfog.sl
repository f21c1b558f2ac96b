/* thickfog: exponential fog towards a background colour. */
volume thickfog(float distance = 10; color background = color (0.5, 0.5, 0.6);
                matrix space = 1; vector wind = vector (1, 0, -2 * 0.25);
                float weights[3] = {0.25, 0.5, -0.25};
                varying float density = 1 / 4)
{
    float d = 1 - exp(-length(I) / distance);
    Ci = mix(Ci, background, d * density);
    Oi = mix(Oi, color(1, 1, 1), d * density);
}
